/*
 * Draws the notice's plate and lays out its content: a picture on the left and the message on the
 * right. The constructor makes both labels once and the layout fixes the widget's size to fit
 * them, while paintEvent draws only the background beneath. New content therefore needs a new
 * view; there are no setters.
 */
#include "screenshots/ScreenshotHUDView.h"

#include "app/widgets/PanelStyle.h"
#include "app/widgets/Symbols.h"
#include "ui/theme/EditorTheme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

namespace vantrel {
namespace {

constexpr QSize thumbnailSize(52, 34);

// The thumbnail scaled to fill 52 × 34, clipped to 6-point corners and outlined.
QPixmap thumbnailPicture(const QImage& image, qreal dpr)
{
    // Allocated in device pixels but painted in logical ones: at a ratio of 2 the pixmap is 104 ×
    // 68, while the coordinates below still run over 52 × 34.
    QPixmap pixmap(thumbnailSize * dpr);
    pixmap.setDevicePixelRatio(dpr);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF box(QPointF(0, 0), QSizeF(thumbnailSize));
    QPainterPath clip;
    // Inset by half a unit so that the outline, 1 wide and centred on this path, stays wholly
    // inside the box.
    clip.addRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    painter.setClipPath(clip);
    // Expanding covers the box and the clip cuts the excess. A 1920 × 1080 image becomes about
    // 60.4 × 34 and is drawn from x = (52 - 60.4) / 2 = -4.2, losing the same amount on both
    // sides.
    const QSizeF filled = QSizeF(image.size()).scaled(box.size(), Qt::KeepAspectRatioByExpanding);
    painter.drawImage(QRectF(QPointF((box.width() - filled.width()) / 2, (box.height() - filled.height()) / 2), filled),
                      image);
    // With the clip still on, the outer half of the outline would be cut away.
    painter.setClipping(false);
    painter.setPen(QPen(EditorTheme::border(), 1));
    painter.drawPath(clip);
    return pixmap;
}

} // namespace

ScreenshotHUDView::ScreenshotHUDView(const QString& message, const QImage& thumbnail, QWidget* parent)
    : QWidget(parent), message_(message), thumbnail_(thumbnail)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 12, 16, 12);
    row->setSpacing(12);
    // Holds the widget at the layout's size hint, so a longer message gives a wider plate.
    row->setSizeConstraint(QLayout::SetFixedSize);

    auto* picture = new QLabel(this);
    picture->setObjectName(QStringLiteral("hudPicture"));
    if (!thumbnail_.isNull()) {
        picture->setFixedSize(thumbnailSize);
        picture->setPixmap(thumbnailPicture(thumbnail_, devicePixelRatioF()));
    } else {
        // The notice only ever reports failures, so without a picture it shows a warning.
        picture->setPixmap(
            symbolIcon(QStringLiteral("exclamationmark.triangle.fill"), PanelStyle::orange(), 22).pixmap(22, 22));
    }
    row->addWidget(picture, 0, Qt::AlignVCenter);

    auto* text = new QLabel(message_, this);
    text->setObjectName(QStringLiteral("hudMessage"));
    // Plain text keeps markup characters in a message, such as those of a file name, from being
    // read as rich text.
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(false);
    text->setFont(PanelStyle::font(13, QFont::DemiBold));
    QPalette p = text->palette();
    p.setColor(QPalette::WindowText, EditorTheme::textPrimary());
    text->setPalette(p);
    row->addWidget(text, 0, Qt::AlignVCenter);
}

void ScreenshotHUDView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = EditorTheme::surface();
    // Slightly see-through, which relies on the window behind the view having a translucent
    // background.
    fill.setAlphaF(0.96f);
    const QRectF plate = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(EditorTheme::border(), 1));
    painter.setBrush(fill);
    painter.drawRoundedRect(plate, cornerRadius, cornerRadius);
}

} // namespace vantrel

#include "moc_ScreenshotHUDView.cpp"
