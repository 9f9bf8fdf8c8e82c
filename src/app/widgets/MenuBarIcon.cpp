#include "app/widgets/MenuBarIcon.h"

#include "app/widgets/PanelStyle.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>
#include <utility>
#include <vector>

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

using Key = std::tuple<bool, bool, bool>; // recording, update badge, light panel

// The resting mark on a light panel.
const QColor kDarkGlyph(34, 34, 36);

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

QPixmap render(bool recording, bool updateBadge, bool lightPanel)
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
        // 11-12. Colour exactly the drawn pixels: red while recording; at rest light on a dark
        // panel and dark on a light one, since nothing tints the image for us.
        p.setCompositionMode(QPainter::CompositionMode_SourceAtop);
        p.fillRect(QRectF(0, 0, width, kHeight), recording    ? PanelStyle::systemRed()
                                                 : lightPanel ? kDarkGlyph
                                                              : PanelStyle::trayGlyph());
    }
    return image;
}

const Entry& entry(bool recording, bool updateAvailable, bool onLightPanel)
{
    // The dot is never drawn on the recording icon, whose red shows on any panel.
    const bool badge = updateAvailable && !recording;
    const bool light = onLightPanel && !recording;
    const Key key{recording, badge, light};
    auto& entries = cache();
    auto it = entries.find(key);
    if (it == entries.end()) {
        Entry e;
        e.pixmap = render(recording, badge, light);
        e.icon = QIcon(e.pixmap);
        it = entries.emplace(key, std::move(e)).first;
    }
    return it->second;
}

} // namespace

QIcon MenuBarIcon::vantrel(bool recording, bool updateAvailable, bool onLightPanel)
{
    return entry(recording, updateAvailable, onLightPanel).icon;
}

QPixmap MenuBarIcon::pixmap(bool recording, bool updateAvailable, bool onLightPanel)
{
    return entry(recording, updateAvailable, onLightPanel).pixmap;
}

bool MenuBarIcon::isLightPanel(const QImage& image)
{
    if (image.isNull())
        return false;
    std::vector<int> lightness;
    lightness.reserve(static_cast<size_t>(image.width()) * static_cast<size_t>(image.height()));
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            lightness.push_back(image.pixelColor(x, y).lightness());
    auto middle = lightness.begin() + static_cast<std::ptrdiff_t>(lightness.size() / 2);
    std::nth_element(lightness.begin(), middle, lightness.end());
    return *middle > 150;
}

} // namespace vantrel
