/*
 * Shows a running recording's state in one row and passes the pause and discard clicks on to the
 * coordinator. The coordinator's change signals lead to refresh, which reads the state anew and
 * rewrites the row, so the labels cannot drift apart. Discarding takes two clicks: the first puts
 * up a question and starts a timer that withdraws it, the second queues the discard. Both clicks,
 * the timer and the end of a recording go through setConfirmingDiscard, which keeps the flag, the
 * button and the signal in step.
 */
#include "recording/RecordingStatusView.h"

#include "app/widgets/PanelStyle.h"
#include "app/widgets/Symbols.h"
#include "recording/RecordingCoordinator.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>

#include <functional>

namespace vantrel {
namespace {

// A filled circle in the colour its owner asks for.
class StatusDot final : public QWidget {
public:
    // The colour is a function, asked again at each paint, so the dot stores no state and an
    // update() is enough to recolour it after a pause or resume.
    StatusDot(std::function<QColor()> color, QWidget* parent) : QWidget(parent), color_(std::move(color))
    {
        setFixedSize(RecordingStatusView::kDotSize, RecordingStatusView::kDotSize);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(color_());
        p.drawEllipse(rect());
    }

private:
    std::function<QColor()> color_;
};

void setTextColor(QLabel* label, QColor color)
{
    // The palette is copied, changed and set again, because palette() gives only a const
    // reference. WindowText is the role a QLabel draws its text in.
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, color);
    label->setPalette(p);
}

QPushButton* makeSmallButton(QWidget* parent)
{
    auto* button = new QPushButton(parent);
    button->setFont(PanelStyle::captionFont());
    button->setAttribute(Qt::WA_MacSmallSize);
    return button;
}

} // namespace

RecordingStatusView::RecordingStatusView(RecordingCoordinator& coordinator, QWidget* parent)
    : RecordingStatusView(coordinator, Clock::system(), parent)
{
}

// Both references are kept for the life of the view, so the coordinator and the clock must outlive
// it. Taking the clock as a parameter lets a caller control when the discard question runs out.
RecordingStatusView::RecordingStatusView(RecordingCoordinator& coordinator, Clock& clock, QWidget* parent)
    : QWidget(parent), coordinator_(coordinator), clock_(clock)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);

    // The dot is a child of this view and is deleted with it, so the captured pointer stays valid
    // whenever the dot paints.
    dot_ = new StatusDot([this] { return dotColor(); }, this);
    row->addWidget(dot_, 0, Qt::AlignVCenter);

    elapsed_ = new QLabel(this);
    elapsed_->setObjectName(QStringLiteral("elapsedText"));
    // Digits of one width, so the time does not jitter as it counts.
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(static_cast<int>(PanelStyle::kCaptionSize));
    mono.setWeight(QFont::DemiBold);
    elapsed_->setFont(mono);
    elapsed_->setTextFormat(Qt::PlainText);
    setTextColor(elapsed_, PanelStyle::primary());
    row->addWidget(elapsed_, 0, Qt::AlignVCenter);

    //: Recording status: shown beside the elapsed time while the recording is paused
    pausedNote_ = new QLabel(tr("Paused"), this);
    pausedNote_->setObjectName(QStringLiteral("pausedNote"));
    pausedNote_->setFont(PanelStyle::captionFont());
    setTextColor(pausedNote_, PanelStyle::secondary());
    row->addWidget(pausedNote_, 0, Qt::AlignVCenter);

    clicksIcon_ = new QLabel(this);
    clicksIcon_->setPixmap(symbolIcon(QStringLiteral("cursorarrow.click"), PanelStyle::secondary(), 10).pixmap(10, 10));
    row->addWidget(clicksIcon_, 0, Qt::AlignVCenter);
    clicks_ = new QLabel(this);
    clicks_->setObjectName(QStringLiteral("clickCount"));
    clicks_->setFont(PanelStyle::captionFont());
    setTextColor(clicks_, PanelStyle::secondary());
    row->addWidget(clicks_, 0, Qt::AlignVCenter);

    // The stretch takes up the spare width, which keeps the labels together at one end of the row
    // and the buttons at the other.
    row->addStretch(1);

    pauseButton_ = makeSmallButton(this);
    pauseButton_->setObjectName(QStringLiteral("pauseButton"));
    // The choice is made from the coordinator's state at the moment of the click, not from the
    // button's text.
    connect(pauseButton_, &QPushButton::clicked, this, [this] {
        if (coordinator_.isPaused())
            coordinator_.resume();
        else
            coordinator_.pause();
    });
    row->addWidget(pauseButton_, 0, Qt::AlignVCenter);

    discardButton_ = makeSmallButton(this);
    discardButton_->setObjectName(QStringLiteral("discardButton"));
    //: Recording status: tooltip of the discard button
    discardButton_->setToolTip(tr("Stop recording and delete the file without opening the editor"));
    connect(discardButton_, &QPushButton::clicked, this, &RecordingStatusView::onDiscardClicked);
    row->addWidget(discardButton_, 0, Qt::AlignVCenter);

    connect(&coordinator_, &RecordingCoordinator::isPausedChanged, this, &RecordingStatusView::refresh);
    connect(&coordinator_, &RecordingCoordinator::elapsedTextChanged, this, &RecordingStatusView::refresh);
    connect(&coordinator_, &RecordingCoordinator::clickCountChanged, this, &RecordingStatusView::refresh);
    // A question still up when the recording ends is withdrawn, so that it cannot carry over to
    // the next recording. The refresh is still needed after it, since setConfirmingDiscard returns
    // without one when no question was up.
    connect(&coordinator_, &RecordingCoordinator::isRecordingChanged, this, [this](bool recording) {
        if (!recording)
            setConfirmingDiscard(false);
        refresh();
    });
    // The signals report changes only, so this first call fills in the labels and the button
    // texts, which are not set anywhere above.
    refresh();
}

RecordingStatusView::~RecordingStatusView() = default;

QColor RecordingStatusView::dotColor() const
{
    return coordinator_.isPaused() ? PanelStyle::orange() : PanelStyle::systemRed();
}

void RecordingStatusView::onDiscardClicked()
{
    if (!confirmingDiscard_) {
        setConfirmingDiscard(true);
        // The question stands for three seconds; a later first click starts its own wait and
        // leaves this one running.
        confirmTimers_.push_back(clock_.schedule(kConfirmWindowSec, this, [this] { setConfirmingDiscard(false); }));
        return;
    }
    // The question is taken down before the discard is queued, so the button already reads
    // "Discard" again while the discard is pending.
    setConfirmingDiscard(false);
    // The discard finishes on its own; the button returns at once.
    QMetaObject::invokeMethod(
        &coordinator_,
        [c = QPointer<RecordingCoordinator>(&coordinator_)] {
            // The queued call belongs to the coordinator and captures nothing of this view, so the
            // discard still happens if the view is deleted before the event loop reaches it.
            if (c)
                c->discard();
        },
        Qt::QueuedConnection);
}

void RecordingStatusView::setConfirmingDiscard(bool confirming)
{
    // Timers that have fired are dropped so the list stays short.
    std::erase_if(confirmTimers_, [](const auto& t) { return !t || !t->isActive(); });
    // Calls that change nothing are normal: after a second click at 1 second, the timer of the
    // first click still fires at 3 seconds and finds the question gone. They must not emit the
    // signal.
    if (confirming == confirmingDiscard_)
        return;
    confirmingDiscard_ = confirming;
    // The button is brought up to date before the signal goes out, so listeners see the text that
    // matches the new state.
    refresh();
    emit confirmingDiscardChanged(confirming);
}

void RecordingStatusView::refresh()
{
    const bool paused = coordinator_.isPaused();
    dot_->update();
    elapsed_->setText(coordinator_.elapsedText());
    pausedNote_->setVisible(paused);
    //: Recording status: number of mouse clicks recorded so far
    clicks_->setText(tr("%1 clicks").arg(coordinator_.clickCount()));
    //: Recording status: pause/resume button
    pauseButton_->setText(paused ? tr("Resume")
                                 //: Recording status: pause/resume button
                                 : tr("Pause"));
    //: Recording status: discard button asking for a second click
    discardButton_->setText(confirmingDiscard_ ? tr("Really discard?")
                                               //: Recording status: discard button
                                               : tr("Discard"));
    // The empty style sheet removes the red look again and gives the button back its normal style.
    discardButton_->setStyleSheet(
        confirmingDiscard_
            ? QStringLiteral("QPushButton { background: %1; color: white; }").arg(PanelStyle::systemRed().name())
            : QString());
}

} // namespace vantrel

#include "moc_RecordingStatusView.cpp"
