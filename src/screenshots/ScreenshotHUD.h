#pragma once

#include "platform/Clock.h"

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

class QPropertyAnimation;

namespace vantrel {

class OverlayPanel;

// A short notice near the top of the main screen: a dark rounded plate with an optional
// thumbnail and one line of text, faded in over 0.15 s, held until 1.6 s after the flash,
// faded out over 0.25 s and ordered out 0.26 s after the fade-out began. It takes no
// clicks (they reach the window below), never activates the application and is hidden
// before every screenshot. The screenshot road flashes it when a capture or a save fails.
//
// A flash while a notice shows replaces its text and starts a full hold again; a flash
// during the fade-out also cancels the pending order-out, so the new notice stays for its
// full time. Without a compositing manager the fades are instant and the round corners are
// a shape mask.
//
// Main thread only. The clock drives the hold and the fade-out's tail.
class ScreenshotHUD final : public QObject {
    Q_OBJECT
public:
    static constexpr double fadeInSec = 0.15;
    static constexpr double holdSec = 1.6;
    static constexpr double fadeOutSec = 0.25;
    static constexpr double orderOutSec = 0.26;
    static constexpr int topInset = 120;

    explicit ScreenshotHUD(Clock& clock = Clock::system(), QObject* parent = nullptr);
    ~ScreenshotHUD() override;

    // Shows `message` (and the thumbnail, when one is given), replacing any notice.
    void flash(const QString& message, const QImage& thumbnail = {});

    // The notice's window while one exists (made by the first flash, dropped when a
    // dismissal has ended); its text; whether it is on screen.
    QWidget* panel() const;
    QString message() const;
    bool isVisible() const;
    // Hides the notice at once (before a screenshot).
    void hideNow();

private:
    void dismiss();
    void orderOut();
    void fadeTo(qreal opacity, double seconds);

    Clock& clock_;
    std::unique_ptr<OverlayPanel> panel_;
    QString message_;
    std::unique_ptr<TimerHandle> dismissTimer_;
    std::unique_ptr<TimerHandle> orderOutTimer_;
    QPointer<QPropertyAnimation> fade_;
};

} // namespace vantrel
