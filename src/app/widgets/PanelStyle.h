#pragma once

#include <QColor>
#include <QFont>
#include <QFontDatabase>
#include <QPalette>
#include <QWidget>

// Colours and type sizes of the dark floating panels (the control panel and the small
// widgets it and the annotation tools are built from). Sizes are in logical pixels; one
// logical pixel stands for one point of the original layout.
namespace vantrel::PanelStyle {

// The system accent on a dark appearance.
inline QColor accent()
{
    return QColor(10, 132, 255);
}
// Tint of the update button and of an active annotation button: sRGB (210, 105, 30).
inline QColor panelActive()
{
    return QColor::fromRgbF(210.0f / 255.0f, 105.0f / 255.0f, 30.0f / 255.0f);
}
inline QColor systemRed()
{
    return QColor(255, 69, 58);
}
inline QColor orange()
{
    return QColor(255, 159, 10);
}
inline QColor pink()
{
    return QColor(255, 55, 95);
}

// Panel background and the label hierarchy on it.
inline QColor panelBackground()
{
    return QColor(36, 36, 38);
}
inline QColor primary()
{
    return QColor(255, 255, 255);
}
// Gives `widget` the panel's dark face: its background filled with the panel colour, its
// text and button text primary.
inline void applyPanelFace(QWidget& widget)
{
    widget.setAutoFillBackground(true);
    QPalette face = widget.palette();
    face.setColor(QPalette::Window, panelBackground());
    face.setColor(QPalette::WindowText, primary());
    face.setColor(QPalette::ButtonText, primary());
    widget.setPalette(face);
}
inline QColor secondary()
{
    return QColor(235, 235, 245, 153);
}
inline QColor tertiary()
{
    return QColor(235, 235, 245, 77);
}
// A very light, translucent backing (section headers of the pickers).
inline QColor ultraThinMaterial()
{
    return QColor(58, 58, 60, 110);
}

// The idle tray glyph: tray panels are dark, and there is no tinting of the image by the
// desktop, so it is drawn light.
inline QColor trayGlyph()
{
    return QColor(242, 242, 242);
}

inline QColor withAlpha(QColor c, qreal alpha)
{
    c.setAlphaF(static_cast<float>(c.alphaF() * alpha));
    return c;
}

// The system font at `size` logical pixels and the given weight.
inline QFont font(qreal size, QFont::Weight weight = QFont::Normal)
{
    QFont f = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    f.setPixelSize(qMax(1, qRound(size)));
    f.setWeight(weight);
    return f;
}

// Text styles of the panels.
inline constexpr qreal kBodySize = 13;
inline constexpr qreal kCalloutSize = 12;
inline constexpr qreal kCaptionSize = 10;
inline constexpr qreal kCaption2Size = 10;
inline constexpr qreal kHeadlineSize = 13;
inline constexpr qreal kTitle3Size = 15;

inline QFont bodyFont()
{
    return font(kBodySize);
}
inline QFont calloutFont()
{
    return font(kCalloutSize);
}
inline QFont captionFont()
{
    return font(kCaptionSize);
}
inline QFont headlineFont()
{
    return font(kHeadlineSize, QFont::DemiBold);
}
inline QFont title3Font()
{
    return font(kTitle3Size);
}

} // namespace vantrel::PanelStyle
