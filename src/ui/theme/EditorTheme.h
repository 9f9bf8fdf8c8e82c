#pragma once

#include <QColor>
#include <QEasingCurve>
#include <QPalette>

#include <cmath>
#include <numbers>

namespace vantrel {

// One of the standard animations of the dark windows.
struct Motion {
    enum class Curve {
        spring,  // a damped spring: `response` is its approximate period, `dampingFraction`
                 // the share of critical damping (1: no overshoot)
        easeOut, // decelerating, over `duration`
    };

    Curve curve = Curve::easeOut;
    double response = 0.0;        // spring: seconds
    double dampingFraction = 1.0; // spring
    double blendDuration = 0.0;   // spring: seconds
    double duration = 0.0;        // ease-out: seconds

    // How long a Qt animation of this motion runs: the ease-out's duration, or for a spring
    // the time its swing takes to settle within 0.1 % of the distance.
    double durationSec() const
    {
        if (curve == Curve::easeOut)
            return duration;
        const double omega = 2.0 * std::numbers::pi / response;
        const double zeta = dampingFraction;
        // The envelope e^(-zeta * omega * t) falls to 0.001.
        return std::log(1000.0) / (zeta * omega);
    }
    int durationMs() const { return static_cast<int>(std::lround(durationSec() * 1000.0)); }

    // The easing curve over durationSec(): OutCubic for ease-out, a damped spring that
    // overshoots a little when the damping fraction is below 1.
    QEasingCurve easingCurve() const;

    friend bool operator==(const Motion&, const Motion&) = default;
};

// The colours and standard animations every dark window shares: the editor, the screenshot
// HUD and preview cards, the capture overlay toolbar, the library panels, the markup editor,
// the on-screen annotation chrome and the stitch tray. Each value is made once, on first use.
namespace EditorTheme {

namespace detail {

template <int R, int G, int B> const QColor& color()
{
    static const QColor value = QColor::fromRgb(R, G, B);
    return value;
}

// A spring of `zeta` (share of critical damping) normalised to run over durationSec():
// x(t) = 1 − e^(−ζωt)(cos(ω_d t) + ζω/ω_d sin(ω_d t)), with t in the spring's own time.
inline qreal springProgress(qreal progress, double response, double zeta)
{
    const Motion motion{Motion::Curve::spring, response, zeta, 0.0, 0.0};
    const double t = progress * motion.durationSec();
    const double omega = 2.0 * std::numbers::pi / response;
    if (zeta >= 1.0)
        return 1.0 - std::exp(-omega * t) * (1.0 + omega * t);
    const double omegaD = omega * std::sqrt(1.0 - zeta * zeta);
    return 1.0 - std::exp(-zeta * omega * t) * (std::cos(omegaD * t) + zeta * omega / omegaD * std::sin(omegaD * t));
}

inline qreal reorderSpring(qreal progress)
{
    return progress >= 1.0 ? 1.0 : springProgress(progress, 0.22, 0.8);
}
inline qreal liftSpring(qreal progress)
{
    return progress >= 1.0 ? 1.0 : springProgress(progress, 0.18, 0.85);
}

} // namespace detail

// Window backgrounds: the editor, the export sheet, the markup window, the stitch tray.
inline const QColor& background()
{
    return detail::color<28, 28, 30>();
}
// Panels and bars: rails, transport, timeline, toolbars, the screenshot HUD, preview cards,
// the capture overlay toolbar.
inline const QColor& surface()
{
    return detail::color<44, 44, 46>();
}
// Raised elements: clip blocks, filmstrip and library cells, transport buttons.
inline const QColor& surfaceHi()
{
    return detail::color<58, 58, 60>();
}
// Dividers and outlines.
inline const QColor& border()
{
    return detail::color<72, 72, 74>();
}
// The timeline ruler.
inline const QColor& ruler()
{
    return detail::color<142, 142, 147>();
}
// Main text and icons.
inline const QColor& textPrimary()
{
    return detail::color<242, 242, 247>();
}
// Secondary labels, captions, section titles.
inline const QColor& textSecondary()
{
    return detail::color<154, 154, 158>();
}
// The playhead; the selection accent of annotation canvases and freeform tray items.
inline const QColor& playhead()
{
    return detail::color<255, 69, 58>();
}

// `p` with the dark colours every part of a dark window starts from, whatever the desktop's
// theme.
inline QPalette darkPalette(QPalette p)
{
    p.setColor(QPalette::Window, background());
    p.setColor(QPalette::Base, surface());
    p.setColor(QPalette::AlternateBase, surfaceHi());
    p.setColor(QPalette::Button, surfaceHi());
    p.setColor(QPalette::WindowText, textPrimary());
    p.setColor(QPalette::Text, textPrimary());
    p.setColor(QPalette::ButtonText, textPrimary());
    p.setColor(QPalette::PlaceholderText, textSecondary());
    p.setColor(QPalette::Mid, border());
    return p;
}

// Reordering the stitch tray's filmstrip.
inline const Motion& reorderMotion()
{
    static const Motion motion{Motion::Curve::spring, 0.22, 0.8, 0.0, 0.0};
    return motion;
}
// The lift of library cells, tray thumbnails and freeform items.
inline const Motion& liftMotion()
{
    static const Motion motion{Motion::Curve::spring, 0.18, 0.85, 0.0, 0.0};
    return motion;
}
// Fades of library cells, the stitch tray, the markup editor and the annotation canvas.
inline const Motion& fadeMotion()
{
    static const Motion motion{Motion::Curve::easeOut, 0.0, 1.0, 0.0, 0.14};
    return motion;
}
// Zoom changes of the zoomable canvas.
inline const Motion& zoomMotion()
{
    static const Motion motion{Motion::Curve::easeOut, 0.0, 1.0, 0.0, 0.16};
    return motion;
}

} // namespace EditorTheme

inline QEasingCurve Motion::easingCurve() const
{
    if (curve == Curve::easeOut)
        return QEasingCurve(QEasingCurve::OutCubic);
    QEasingCurve easing;
    // Custom curves take plain functions: the two springs in use have one each.
    if (*this == EditorTheme::reorderMotion())
        easing.setCustomType(&EditorTheme::detail::reorderSpring);
    else if (*this == EditorTheme::liftMotion())
        easing.setCustomType(&EditorTheme::detail::liftSpring);
    else
        easing.setType(dampingFraction < 1.0 ? QEasingCurve::OutBack : QEasingCurve::OutCubic);
    return easing;
}

} // namespace vantrel
