/*
 * Counts down on a floating panel and reports through a completion whether the time ran out (true)
 * or the countdown was cancelled (false). run() opens the panel and starts a chain of one-second
 * steps; each step schedules the next until finish() closes the panel and calls the completion.
 * cancel(), reached from the button, the Escape listener or a newer run(), closes the panel at
 * once but leaves the completion to the pending step. current_ names the newest run, while runs_
 * keeps cancelled ones alive until they have reported.
 */
#include "app/widgets/CountdownOverlay.h"

#include "app/widgets/CaptureExclusion.h"
#include "platform/InputTap.h"
#include "platform/ScreenLookup.h"
#include "core/BackgroundWork.h"
#include "core/ThreadNames.h"
#include "platform/KeyboardMap.h"
#include "platform/WindowState.h"

#include <QCoreApplication>
#include <QFont>
#include <QFontMetrics>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRegion>
#include <QScreen>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>
#include <vector>

namespace vantrel {
namespace {

// Virtual key code of Escape.
constexpr quint32 kEscapeKey = 53;
constexpr int kDiscSize = 200;

// The disc with the number and the cancel button. It shows what the overlay says and
// keeps nothing of its own.
class CountdownView final : public QWidget {
public:
    CountdownView(bool translucent, std::function<void()> onCancel, QWidget* parent)
        : QWidget(parent), translucent_(translucent)
    {
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(10);
        column->addStretch(1);

        // An empty widget that only reserves a place in the layout: paintEvent() draws the number
        // into its geometry. Its height comes from the same font, so the number fits.
        number_ = new QWidget(this);
        QFont numberFont = font();
        numberFont.setPixelSize(96);
        numberFont.setWeight(QFont::Black);
        numberFont.setStyleHint(QFont::SansSerif);
        numberFont_ = numberFont;
        number_->setFixedHeight(QFontMetrics(numberFont).height());
        column->addWidget(number_);

        //: Countdown overlay button
        auto* button = new QPushButton(QCoreApplication::translate("CountdownOverlay", "Cancel (Esc)"), this);
        button->setObjectName(QStringLiteral("countdownCancel"));
        button->setFlat(true);
        button->setCursor(Qt::PointingHandCursor);
        // Clicking must not take the keyboard focus, in line with the panel, which does not accept
        // it either.
        button->setFocusPolicy(Qt::NoFocus);
        button->setStyleSheet(
            QStringLiteral("QPushButton { color: rgba(255,255,255,217); background: transparent; border: none;"
                           " font-weight: 600; font-size: 13px; padding: 2px 6px; }"));
        QObject::connect(button, &QPushButton::clicked, this, [onCancel = std::move(onCancel)] {
            if (onCancel)
                onCancel();
        });
        column->addWidget(button, 0, Qt::AlignHCenter);
        column->addStretch(1);
    }

    // Formats the number for the user's locale; update() only queues the repaint.
    void setNumber(int n)
    {
        text_ = QLocale().toString(n);
        update();
    }
    QString text() const { return text_; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF disc((width() - kDiscSize) / 2.0, (height() - kDiscSize) / 2.0, kDiscSize, kDiscSize);
        if (translucent_) {
            p.setPen(Qt::NoPen);
            p.setBrush(QColor::fromRgbF(0, 0, 0, 0.72));
            p.drawEllipse(disc);
        } else {
            // No compositing manager: the window cannot be see-through, so the disc is
            // painted opaque and the panel's mask cuts it round.
            p.fillRect(rect(), QColor(20, 20, 22));
        }
        p.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.25), 2));
        p.setBrush(Qt::NoBrush);
        // A 2-pixel pen reaches 1 pixel to either side of its path, so moving the ellipse in by 1
        // keeps the whole ring inside the disc, where the round mask does not cut it.
        p.drawEllipse(disc.adjusted(1, 1, -1, -1));

        p.setFont(numberFont_);
        p.setPen(Qt::white);
        p.drawText(number_->geometry(), Qt::AlignCenter, text_);
    }

private:
    bool translucent_;
    QWidget* number_ = nullptr;
    QFont numberFont_;
    QString text_;
};

} // namespace

// The state of one countdown. The id lets a late Escape press be matched to the run it was meant
// for, and `n` is the number of seconds left, counting the one under way.
struct CountdownOverlay::Run {
    quint64 id = 0;
    Completion completion;
    int n = 0;
    bool cancelled = false;
    std::unique_ptr<TimerHandle> timer;
};

CountdownOverlay::CountdownOverlay(Clock& clock, QObject* parent) : QObject(parent), clock_(clock) {}

// Stops the listener first, as its handlers use this object. A countdown still under way ends
// without a call to its completion.
CountdownOverlay::~CountdownOverlay()
{
    stopEscapeWatch();
}

bool CountdownOverlay::isShowing() const
{
    return panel_ != nullptr;
}

QWidget* CountdownOverlay::panel() const
{
    return panel_.get();
}

void CountdownOverlay::setRemaining(int remaining)
{
    if (remaining_ == remaining)
        return;
    remaining_ = remaining;
    // While run() sets the first number there is no panel yet; show() then passes remaining_ to
    // the new view. The view is looked up by name as a QWidget because CountdownView has no
    // Q_OBJECT for findChild() to tell it by, so the name must match the one set in show().
    if (panel_)
        if (auto* view = panel_->findChild<QWidget*>(QStringLiteral("countdownView")))
            static_cast<CountdownView*>(view)->setNumber(remaining);
    emit remainingChanged(remaining);
}

// With less than one second, or with no screen to be found, the completion is called with true
// before run() returns. Otherwise it comes from a later timer step: for 3 seconds the panel shows
// 3, 2, 1 and the completion follows after the third second.
void CountdownOverlay::run(int seconds, QScreen* screen, Completion completion)
{
    if (seconds < 1) {
        if (completion)
            completion(true);
        return;
    }
    if (!screen)
        screen = ScreenLookup::underMouse();
    if (!screen) {
        if (completion)
            completion(true);
        return;
    }
    // Another countdown shows: it is cancelled and ends with false at its next step,
    // leaving the panel and the number to this one.
    if (isShowing())
        cancel();

    // Ids start at 1, which leaves 0 for "no run" in startEscapeWatch().
    static quint64 nextId = 0;
    auto run = std::make_shared<Run>();
    run->id = ++nextId;
    run->completion = std::move(completion);
    run->n = seconds;
    runs_.push_back(run);
    current_ = run;

    // The order matters: show() reads remaining_ for the view and the id of current_ for the
    // Escape watch, so both are set before it.
    setRemaining(seconds);
    show(screen);
    step(run);
}

void CountdownOverlay::step(const std::shared_ptr<Run>& run)
{
    // A run that a newer one has replaced keeps its hands off the number on the panel.
    if (current_ == run)
        setRemaining(run->n);
    // The run owns its timer, so a shared pointer in the timer's callback would make a cycle and
    // keep the run alive.
    std::weak_ptr<Run> weak = run;
    run->timer = clock_.schedule(1.0, this, [this, weak] {
        auto run = weak.lock();
        if (!run)
            return;
        // At 1 the last second has just passed, so the number never shows 0. A cancelled run ends
        // here too, up to a second after cancel().
        if (run->n < 2 || run->cancelled) {
            finish(run);
            return;
        }
        --run->n;
        step(run);
    });
}

// Tidies up before it calls out: the panel, current_ and the entry in runs_ are gone by the time
// the completion runs, so the completion can start a new countdown. After cancel() the panel is
// already closed, and the second hide() emits nothing.
void CountdownOverlay::finish(const std::shared_ptr<Run>& run)
{
    const bool ranOut = !run->cancelled;
    if (current_ == run) {
        hide();
        current_.reset();
    }
    std::erase(runs_, run);
    if (run->completion) {
        // Moved out of the run first, so it can be called only once.
        auto completion = std::move(run->completion);
        completion(ranOut);
    }
}

// Only marks the run and closes the panel; current_ stays set until the next step calls finish(),
// unless a new run replaces it.
void CountdownOverlay::cancel()
{
    if (!current_)
        return;
    current_->cancelled = true;
    hide();
}

void CountdownOverlay::show(QScreen* screen)
{
    const bool translucent = WindowState::compositorRunning();
    auto panel = std::make_unique<QWidget>(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint
                                                        | Qt::X11BypassWindowManagerHint
                                                        | Qt::WindowDoesNotAcceptFocus);
    panel->setObjectName(QStringLiteral("countdownPanel"));
    CaptureExclusion::setExcluded(panel.get());
    panel->setAttribute(Qt::WA_ShowWithoutActivating, true);
    if (translucent) {
        panel->setAttribute(Qt::WA_TranslucentBackground, true);
    } else {
        // Centres the round mask in the square panel: a panelSize of 240 would give an inset of
        // 20. It has to match the disc that paintEvent() draws.
        const int inset = (panelSize - kDiscSize) / 2;
        panel->setMask(QRegion(inset, inset, kDiscSize, kDiscSize, QRegion::Ellipse));
    }
    QPointer<CountdownOverlay> self(this);
    auto* view = new CountdownView(
        translucent,
        [self] {
            if (self)
                self->cancel();
        },
        panel.get());
    view->setObjectName(QStringLiteral("countdownView"));
    view->setGeometry(0, 0, panelSize, panelSize);
    view->setNumber(remaining_);

    // The frame's own origin is added because screens share one coordinate space: on a 1920-wide
    // screen that starts at x = 1920, the centre is at 2880.
    const QRect frame = screen->geometry();
    panel->setGeometry(frame.x() + frame.width() / 2 - panelSize / 2, frame.y() + frame.height() / 2 - panelSize / 2,
                       panelSize, panelSize);
    panel->show();
    panel->raise();
    // Stored before the signal, so that listeners already find isShowing() true.
    panel_ = std::move(panel);
    emit isShowingChanged(true);
    startEscapeWatch();
}

void CountdownOverlay::hide()
{
    stopEscapeWatch();
    if (panel_) {
        // Clears a grab's withdrawn mark before the panel is deleted. panel_ is reset before the
        // signal, so listeners find isShowing() false.
        CaptureExclusion::hide(panel_.get());
        panel_.reset();
        emit isShowingChanged(false);
    }
}

// Listens for Escape through InputTap, since the panel takes no focus and gets no key events. When
// no key maps to Escape there is no watch, and the button remains.
void CountdownOverlay::startEscapeWatch()
{
    stopEscapeWatch();
    const std::vector<quint32> codes = KeyboardMap::keycodesFor(kEscapeKey);
    if (codes.empty())
        return;
    const quint64 runId = current_ ? current_->id : 0;
    // The handlers run on the listener's thread. The listener is stopped before this
    // object goes, and a queued call to a destroyed object is dropped, so `overlay` stays
    // valid wherever it is used.
    CountdownOverlay* overlay = this;
    InputTap::Options options;
    options.threadName = ThreadNames::countdownTap;
    options.keys = true;
    InputTap::Handlers handlers;
    handlers.onReady = [overlay] {
        queueOnThreadOf(overlay, [overlay] {
            // This call is queued, so the watch may have been stopped before it runs; readiness is
            // then not reported.
            if (overlay->escapeWatch_) {
                overlay->escapeWatchReady_ = true;
                emit overlay->escapeWatchReady();
            }
        });
    };
    // Runs on the listener's thread, so it works on its own copies of `codes` and `runId` and
    // reads the overlay's state only inside the queued call. Auto-repeat of a held key is ignored.
    handlers.onEvent = [overlay, codes, runId](const RawInputEvent& event) {
        if (event.type != RawInputEvent::Type::keyPress || (event.flags & RawInputEvent::keyRepeatFlag) != 0
            || std::find(codes.begin(), codes.end(), event.detail) == codes.end())
            return;
        queueOnThreadOf(overlay, [overlay, runId] {
            // Only the countdown that was showing when the key was pressed.
            if (overlay->current_ && overlay->current_->id == runId && overlay->isShowing())
                overlay->cancel();
        });
    };
    escapeWatch_ = InputTap::start(std::move(options), std::move(handlers));
}

void CountdownOverlay::stopEscapeWatch()
{
    // Can be called when no watch runs, as startEscapeWatch(), hide() and the destructor all do
    // without checking.
    escapeWatchReady_ = false;
    if (escapeWatch_) {
        escapeWatch_->stop();
        escapeWatch_.reset();
    }
}

} // namespace vantrel

#include "moc_CountdownOverlay.cpp"
