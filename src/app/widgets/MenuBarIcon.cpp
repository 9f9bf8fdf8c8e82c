#include "app/widgets/MenuBarIcon.h"

#include "app/widgets/PanelStyle.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>

#include <cmath>
#include <map>
#include <utility>

namespace vantrel {
namespace {

constexpr int kBitmapSide = 160;
constexpr qreal kFontSize = 144;
constexpr qreal kHeight = 16;
constexpr qreal kBadgeExtraWidth = 5.5;
constexpr qreal kDotSide = 4;
constexpr qreal kInkAlphaThreshold = 0.15;

struct Entry {
    QPixmap pixmap;
    QIcon icon;
};

using Key = std::pair<bool, bool>; // recording, update badge

std::map<Key, Entry>& cache()
{
    static std::map<Key, Entry> entries;
    return entries;
}

QPixmap emptyImage()
{
    QPixmap pm(QSize(qRound(12 * MenuBarIcon::kScale), qRound(kHeight * MenuBarIcon::kScale)));
    pm.fill(Qt::transparent);
    pm.setDevicePixelRatio(MenuBarIcon::kScale);
    return pm;
}

QPixmap render(bool recording, bool updateBadge)
{
    // 1-2. The mark in a heavy system font, black.
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPixelSize(static_cast<int>(kFontSize));
    font.setWeight(QFont::ExtraBold);
    const QString text(QChar(MenuBarIcon::kGlyph));

    // 3. The bitmap the glyph is traced from.
    QImage bitmap(kBitmapSide, kBitmapSide, QImage::Format_ARGB32_Premultiplied);
    if (bitmap.isNull())
        return emptyImage();
    bitmap.fill(Qt::transparent);

    // 4. The text centred by its measured size.
    {
        QPainter p(&bitmap);
        p.setRenderHint(QPainter::TextAntialiasing, true);
        p.setFont(font);
        p.setPen(Qt::black);
        const QFontMetricsF fm(font);
        const qreal w = fm.horizontalAdvance(text);
        const qreal h = fm.height();
        const QPointF origin((kBitmapSide - w) * 0.5, (kBitmapSide - h) * 0.5);
        p.drawText(QPointF(origin.x(), origin.y() + fm.ascent()), text);
    }

    // 5. The ink's bounding box: every pixel whose alpha is above the threshold.
    int minX = kBitmapSide, minY = kBitmapSide, maxX = 0, maxY = 0;
    for (int y = 0; y < kBitmapSide; ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(bitmap.constScanLine(y));
        for (int x = 0; x < kBitmapSide; ++x) {
            if (qAlpha(row[x]) / 255.0 > kInkAlphaThreshold) {
                minX = std::min(minX, x);
                maxX = std::max(maxX, x);
                minY = std::min(minY, y);
                maxY = std::max(maxY, y);
            }
        }
    }
    // 6. No ink at all.
    if (maxX < minX || maxY < minY)
        return emptyImage();

    // 7-8. The glyph keeps its traced aspect ratio at 16 units high.
    const QRect box(minX, minY, maxX - minX + 1, maxY - minY + 1);
    const qreal glyphWidth = std::round(qreal(box.width()) / box.height() * kHeight);
    const qreal width = glyphWidth + (updateBadge ? kBadgeExtraWidth : 0);

    QPixmap image(QSize(qRound(width * MenuBarIcon::kScale), qRound(kHeight * MenuBarIcon::kScale)));
    image.fill(Qt::transparent);
    image.setDevicePixelRatio(MenuBarIcon::kScale);
    {
        QPainter p(&image); // in icon units, top-left origin
        p.setRenderHint(QPainter::SmoothPixmapTransform, true);
        p.setRenderHint(QPainter::Antialiasing, true);
        // 9. The traced glyph.
        p.drawImage(QRectF(0, 0, glyphWidth, kHeight), bitmap, QRectF(box));
        // 10. The update dot in the top right corner.
        if (updateBadge) {
            p.setPen(Qt::NoPen);
            p.setBrush(Qt::black);
            p.drawEllipse(QRectF(width - kDotSide, 0, kDotSide, kDotSide));
        }
        // 11-12. Colour exactly the drawn pixels: red while recording; light at rest, since
        // tray panels are dark and nothing tints the image for us.
        p.setCompositionMode(QPainter::CompositionMode_SourceAtop);
        p.fillRect(QRectF(0, 0, width, kHeight), recording ? PanelStyle::systemRed() : PanelStyle::trayGlyph());
    }
    return image;
}

const Entry& entry(bool recording, bool updateAvailable)
{
    // The dot is never drawn on the recording icon.
    const bool badge = updateAvailable && !recording;
    const Key key{recording, badge};
    auto& entries = cache();
    auto it = entries.find(key);
    if (it == entries.end()) {
        Entry e;
        e.pixmap = render(recording, badge);
        e.icon = QIcon(e.pixmap);
        it = entries.emplace(key, std::move(e)).first;
    }
    return it->second;
}

} // namespace

QIcon MenuBarIcon::vantrel(bool recording, bool updateAvailable)
{
    return entry(recording, updateAvailable).icon;
}

QPixmap MenuBarIcon::pixmap(bool recording, bool updateAvailable)
{
    return entry(recording, updateAvailable).pixmap;
}

} // namespace vantrel
