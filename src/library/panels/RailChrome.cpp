/*
 * Builds the pieces of a side rail: the column, the segmented switch and the divider line. The
 * functions keep no state; what they create belongs to the widget passed in, which deletes it.
 * Colours are read from EditorTheme once, at the call, and connecting the segments is left to the
 * caller.
 */
#include "library/panels/RailChrome.h"

#include "ui/theme/EditorTheme.h"

#include <QButtonGroup>
#include <QFrame>
#include <QHBoxLayout>
#include <QToolButton>
#include <QVBoxLayout>

namespace vantrel::RailChrome {

QVBoxLayout* makeColumn(QWidget& rail)
{
    // The Window colour below only shows because the rail is told to fill its background.
    rail.setFixedWidth(width);
    rail.setAutoFillBackground(true);
    QPalette colours = rail.palette();
    colours.setColor(QPalette::Window, EditorTheme::surface());
    colours.setColor(QPalette::WindowText, EditorTheme::textPrimary());
    rail.setPalette(colours);
    auto* column = new QVBoxLayout(&rail);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    return column;
}

Segments makeSegments(const QStringList& objectNames, const QString& accessibleName, QWidget* parent)
{
    Segments segments;
    segments.picker = new QWidget(parent);
    segments.picker->setAccessibleName(accessibleName);
    auto* row = new QHBoxLayout(segments.picker);
    row->setContentsMargins(12, 8, 12, 8);
    row->setSpacing(0);
    // The group makes the segments exclusive and lives as long as the picker. No segment starts
    // checked; that choice is the caller's.
    auto* group = new QButtonGroup(segments.picker);
    group->setExclusive(true);
    for (const QString& name : objectNames) {
        auto* segment = new QToolButton(segments.picker);
        segment->setObjectName(name);
        segment->setCheckable(true);
        segment->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        segment->setMinimumHeight(24);
        group->addButton(segment);
        row->addWidget(segment);
        segments.buttons.append(segment);
    }
    // The style stays on the switch: set on the rail it would reach every button and scroll
    // area of the tab's view below.
    QString style = QStringLiteral("QToolButton { color: %1; background: %2; border: 1px solid %3; padding: 3px 8px; }"
                                   "QToolButton:checked { background: %4; }"
                                   "QToolButton:disabled { color: %5; }")
                        .arg(EditorTheme::textPrimary().name(), EditorTheme::surfaceHi().name(),
                             EditorTheme::border().name(), EditorTheme::border().name(),
                             EditorTheme::textSecondary().name());
    // first() and last() need a non-empty list. The object names serve as style selectors, so they
    // must be valid there and differ from each other. With a single name both rules hit the same
    // button, which then has all four corners rounded.
    if (!objectNames.isEmpty()) {
        style += QStringLiteral("QToolButton#%1 { border-top-left-radius: 6px; border-bottom-left-radius: 6px; }"
                                "QToolButton#%2 { border-top-right-radius: 6px; border-bottom-right-radius: 6px; }")
                     .arg(objectNames.first(), objectNames.last());
    }
    segments.picker->setStyleSheet(style);
    return segments;
}

QFrame* makeDivider(QWidget* parent)
{
    auto* divider = new QFrame(parent);
    divider->setObjectName(QStringLiteral("divider"));
    // The line is the widget's filled background, one pixel high, not a drawn frame.
    divider->setFrameShape(QFrame::NoFrame);
    divider->setFixedHeight(1);
    divider->setAutoFillBackground(true);
    QPalette colours = divider->palette();
    colours.setColor(QPalette::Window, EditorTheme::border());
    divider->setPalette(colours);
    return divider;
}

} // namespace vantrel::RailChrome
