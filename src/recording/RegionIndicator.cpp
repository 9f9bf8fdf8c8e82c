#include "recording/RegionIndicator.h"

#include "app/widgets/CaptureExclusion.h"
#include "app/widgets/PanelStyle.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QWidget>

namespace vantrel {

namespace {

// One side of the border: an opaque window (translucency needs a compositing manager) that
// takes no input at all, so clicks fall through to the window below it.
class BorderStrip final : public QWidget {
public:
    BorderStrip()
        : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint
                               | Qt::X11BypassWindowManagerHint | Qt::WindowTransparentForInput
                               | Qt::WindowDoesNotAcceptFocus)
    {
        setAttribute(Qt::WA_ShowWithoutActivating, true);
        setAttribute(Qt::WA_TransparentForMouseEvents, true);
        setAttribute(Qt::WA_OpaquePaintEvent, true);
        setObjectName(QStringLiteral("RegionBorderStrip"));
        CaptureExclusion::setExcluded(this);
    }

    // The region the border surrounds, in global coordinates.
    void setRegion(const QRect& region)
    {
        region_ = region;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), Qt::black);
        // Drawn in global coordinates, so the dashes run on across the corners.
        p.translate(-geometry().topLeft());
        // Two pixels of accent dashes next to the region, a black pixel outside them.
        const QRectF dashed = QRectF(region_).adjusted(-1, -1, 1, 1);
        QPen pen(PanelStyle::accent(), 2, Qt::CustomDashLine, Qt::FlatCap, Qt::MiterJoin);
        pen.setDashPattern({3.5, 2.0}); // 7 points drawn, 4 left out (in units of the width)
        pen.setDashOffset(0);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawRect(dashed);
    }

private:
    QRect region_;
};

QRect clipArea(const QRect& region)
{
    if (QScreen* screen = QGuiApplication::screenAt(region.center()))
        return screen->geometry();
    if (QScreen* primary = QGuiApplication::primaryScreen())
        return primary->virtualGeometry();
    return {};
}

} // namespace

RegionIndicator::RegionIndicator(QObject* parent) : QObject(parent) {}

RegionIndicator::~RegionIndicator() = default;

std::array<QWidget*, 4> RegionIndicator::strips() const
{
    std::array<QWidget*, 4> result{};
    for (std::size_t i = 0; i < strips_.size(); ++i)
        result[i] = strips_[i].get();
    return result;
}

void RegionIndicator::update(std::optional<QRectF> rect)
{
    if (!rect) {
        hide();
        return;
    }
    if (shown_ && currentRect_ == rect)
        return;
    currentRect_ = rect;
    if (!shown_)
        build();
    place(*rect);
    shown_ = true;
}

void RegionIndicator::hide()
{
    for (auto& strip : strips_) {
        if (strip)
            strip->hide();
        strip.reset();
    }
    currentRect_.reset();
    shown_ = false;
}

void RegionIndicator::build()
{
    for (auto& strip : strips_)
        strip = std::make_unique<BorderStrip>();
}

void RegionIndicator::place(const QRectF& rect)
{
    // The recording takes whole pixels inside the rectangle; the border lies on the pixels
    // just outside it, so the recording never sees it.
    const QRect region = rect.normalized().toAlignedRect();
    const int w = borderWidth;
    const std::array<QRect, 4> sides{
        QRect(region.left() - w, region.top() - w, region.width() + 2 * w, w),    // top
        QRect(region.left() - w, region.bottom() + 1, region.width() + 2 * w, w), // bottom
        QRect(region.left() - w, region.top(), w, region.height()),               // left
        QRect(region.right() + 1, region.top(), w, region.height()),              // right
    };
    const QRect area = clipArea(region);
    for (std::size_t i = 0; i < sides.size(); ++i) {
        auto* strip = static_cast<BorderStrip*>(strips_[i].get());
        const QRect visible = area.isValid() ? sides[i].intersected(area) : sides[i];
        strip->setRegion(region);
        if (visible.isEmpty()) {
            CaptureExclusion::hide(strip);
            continue;
        }
        strip->setGeometry(visible);
        strip->show();
        strip->raise();
    }
}

} // namespace vantrel

#include "moc_RegionIndicator.cpp"
