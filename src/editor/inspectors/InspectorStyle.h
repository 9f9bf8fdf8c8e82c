#pragma once

#include "app/widgets/PanelStyle.h"
#include "app/widgets/Symbols.h"
#include "ui/theme/EditorTheme.h"

#include <QFont>
#include <QFontDatabase>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

// The type and the column the rail's inspectors share.
namespace vantrel::InspectorStyle {

inline QFont caption()
{
    return PanelStyle::captionFont();
}
inline QFont caption2(QFont::Weight weight = QFont::Normal)
{
    return PanelStyle::font(PanelStyle::kCaption2Size, weight);
}
// Times and sizes: the monospaced system font at the caption-2 size.
inline QFont monoCaption2()
{
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    f.setPixelSize(qRound(PanelStyle::kCaption2Size));
    return f;
}

inline void setTextColor(QWidget& widget, const QColor& color)
{
    QPalette p = widget.palette();
    p.setColor(QPalette::WindowText, color);
    p.setColor(QPalette::Text, color);
    p.setColor(QPalette::ButtonText, color);
    widget.setPalette(p);
}

// A label of `text` in `font` and `color`.
inline QLabel* makeLabel(const QString& text, const QFont& font, const QColor& color, const QString& objectName,
                         QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(objectName);
    label->setFont(font);
    setTextColor(*label, color);
    return label;
}

// A group's title: semibold, upper-cased, in the secondary text colour.
inline QLabel* makeGroupTitle(const QString& text, const QString& objectName, QWidget* parent)
{
    return makeLabel(QLocale().toUpper(text), caption2(QFont::DemiBold), EditorTheme::textSecondary(), objectName,
                     parent);
}

// A small bordered button showing `symbol` in `ink`, 22 high, that takes no focus.
inline QPushButton* makeIconButton(const QString& symbol, const QColor& ink, const QString& objectName, QWidget* parent)
{
    auto* button = new QPushButton(parent);
    button->setObjectName(objectName);
    button->setIcon(symbolIcon(symbol, ink, 14));
    button->setIconSize(QSize(14, 14));
    button->setFixedHeight(22);
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

// Makes `area` a vertically scrolling column on the rail's surface and gives it `content`,
// whose layout stacks its rows 16 apart, 14 in from every side. Returns that layout.
inline QVBoxLayout* makeColumn(QScrollArea& area, QWidget* content)
{
    area.setFrameShape(QFrame::NoFrame);
    area.setWidgetResizable(true);
    area.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area.setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    area.setPalette(EditorTheme::darkPalette(area.palette()));
    area.viewport()->setAutoFillBackground(false);
    content->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(16);
    column->setAlignment(Qt::AlignTop);
    return column;
}

} // namespace vantrel::InspectorStyle
