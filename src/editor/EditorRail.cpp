/*
 * Builds a fixed-width column with a row of checkable buttons above a stack of views, one button
 * and one view for each tab. slot() gives the index of both, so a tab's button and view stay
 * paired. A click goes through setTab(), which switches the stack, clears the library's unseen
 * mark when that tab is opened, sets the labels again and emits tabChanged(). The library model's
 * signal also leads to refreshLabels(), so the badge can appear while another tab is shown.
 */
#include "editor/EditorRail.h"

#include "editor/PreviewModel.h"
#include "editor/theme/EditorTheme.h"
#include "library/VideoLibraryModel.h"
#include "library/panels/VideoLibraryPanel.h"

#include <QButtonGroup>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace vantrel {
namespace {

// The enum's own value is the index into segments_ and views_, so a new tab needs a value within
// both arrays.
std::size_t slot(EditorRailTab tab)
{
    return static_cast<std::size_t>(tab);
}

// A view that says its tab is not part of this version.
QWidget* makeNote(const QString& text, const QString& name, QWidget* parent)
{
    auto* note = new QLabel(text, parent);
    note->setObjectName(name);
    note->setWordWrap(true);
    note->setAlignment(Qt::AlignCenter);
    note->setMargin(16);
    note->setStyleSheet(QStringLiteral("color: %1;").arg(EditorTheme::textSecondary().name()));
    return note;
}

} // namespace

EditorRail::EditorRail(VideoLibraryModel& library, PreviewModel& model, QWidget* parent)
    : QWidget(parent), library_(library)
{
    setObjectName(QStringLiteral("editorRail"));
    setFixedWidth(kWidth);
    // Without this the Window colour set below would not be painted, and the parent would show
    // through.
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, EditorTheme::surface());
    pal.setColor(QPalette::WindowText, EditorTheme::textPrimary());
    setPalette(pal);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* picker = new QWidget(this);
    //: Editor rail: accessible name of the tab switch
    picker->setAccessibleName(tr("Rail"));
    auto* pickerLayout = new QHBoxLayout(picker);
    pickerLayout->setContentsMargins(12, 8, 12, 8);
    // No gap, so the segments' borders meet and they look like one control.
    pickerLayout->setSpacing(0);
    // The segments' look stays on the picker: the library panel below keeps its borderless
    // header buttons and its dark scroll area.
    picker->setStyleSheet(
        QStringLiteral("QToolButton { background: %1; color: %2; border: 1px solid %3; padding: 3px 8px; }"
                       "QToolButton:checked { background: %4; }"
                       "QToolButton#librarySegment { border-top-left-radius: 6px;"
                       " border-bottom-left-radius: 6px; }"
                       "QToolButton#frameSegment { border-top-right-radius: 6px;"
                       " border-bottom-right-radius: 6px; }")
            .arg(EditorTheme::surfaceHi().name(), EditorTheme::textPrimary().name(), EditorTheme::border().name(),
                 EditorTheme::border().name()));
    auto* group = new QButtonGroup(picker);
    // Checking one segment unchecks the others, and a click on the checked one leaves it checked.
    group->setExclusive(true);
    // The style above rounds the left corners of the library segment and the right ones of the
    // frame segment, which suits a list that starts with library and ends with frame.
    for (EditorRailTab tab : kAllEditorRailTabs) {
        auto* segment = new QToolButton(picker);
        // The style's #librarySegment and #frameSegment rules match these names, so a changed raw
        // value would lose the rounded corners.
        segment->setObjectName(rawValue(tab) + QStringLiteral("Segment"));
        segment->setCheckable(true);
        segment->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        segment->setMinimumHeight(24);
        group->addButton(segment);
        pickerLayout->addWidget(segment);
        // clicked, not toggled: setTab() calls setChecked(), which emits toggled but not clicked,
        // so it does not call itself again.
        connect(segment, &QToolButton::clicked, this, [this, tab] { setTab(tab); });
        segments_[slot(tab)] = segment;
    }
    column->addWidget(picker);

    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::NoFrame);
    divider->setFixedHeight(1);
    divider->setAutoFillBackground(true);
    QPalette line = divider->palette();
    line.setColor(QPalette::Window, EditorTheme::border());
    divider->setPalette(line);
    column->addWidget(divider);

    stack_ = new QStackedWidget(this);
    views_[slot(EditorRailTab::library)] = new VideoLibraryPanel(library, model, stack_);
    views_[slot(EditorRailTab::clip)] =
        //: Editor rail, clip tab: the clip inspector is missing from this version
        makeNote(tr("The clip inspector is not in this version yet."), QStringLiteral("clipNote"), stack_);
    views_[slot(EditorRailTab::frame)] =
        //: Editor rail, frame tab: the backdrop settings are missing from this version
        makeNote(tr("The frame settings are not in this version yet."), QStringLiteral("frameNote"), stack_);
    // Every entry of views_ must be filled by now; a new tab needs its view made above.
    for (QWidget* view : views_)
        stack_->addWidget(view);
    column->addWidget(stack_, 1);

    connect(&library_, &VideoLibraryModel::hasUnseenArrivalChanged, this, &EditorRail::refreshLabels);
    // The first tab is set up by hand: setTab(tab_) would return early, before it showed the view
    // or set the labels.
    segments_[slot(tab_)]->setChecked(true);
    stack_->setCurrentWidget(views_[slot(tab_)]);
    refreshLabels();
}

void EditorRail::setTab(EditorRailTab tab)
{
    // A click has already checked the segment, but a call from code has not.
    segments_[slot(tab)]->setChecked(true);
    if (tab == tab_)
        return;
    // Changed before the library's flag is cleared: that may signal refreshLabels() at once, and
    // label() reads tab_.
    tab_ = tab;
    stack_->setCurrentWidget(views_[slot(tab)]);
    // Looking at the library is seeing what arrived.
    if (tab == EditorRailTab::library)
        library_.setHasUnseenArrival(false);
    // Labels depend on tab_ as well as on the flag, so they are set again even if the flag did not
    // change.
    refreshLabels();
    emit tabChanged(tab);
}

// With an unseen arrival the library's label is "Library •" while clip or frame is shown, and
// plain "Library" while the library itself is.
QString EditorRail::label(EditorRailTab tab) const
{
    switch (tab) {
    case EditorRailTab::library:
        if (tab_ != EditorRailTab::library && library_.hasUnseenArrival()) {
            //: Editor rail tab with unseen badge
            return tr("Library •");
        }
        //: Editor rail tab
        return tr("Library");
    case EditorRailTab::clip:
        // The same in every language.
        return QStringLiteral("Clip");
    case EditorRailTab::frame:
        //: Editor rail tab
        return tr("Frame");
    }
    return {};
}

QAbstractButton* EditorRail::segment(EditorRailTab tab) const
{
    return segments_[slot(tab)];
}

QWidget* EditorRail::currentView() const
{
    return views_[slot(tab_)];
}

QWidget* EditorRail::view(EditorRailTab tab) const
{
    return views_[slot(tab)];
}

void EditorRail::refreshLabels()
{
    for (EditorRailTab tab : kAllEditorRailTabs)
        segments_[slot(tab)]->setText(label(tab));
}

} // namespace vantrel
