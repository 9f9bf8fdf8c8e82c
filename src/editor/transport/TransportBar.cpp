/*
 * Builds the bar of buttons and time labels and ties them to the model. A button calls the
 * document, the playback or, for Fit, the function given to the constructor; the model's signals
 * then run refresh(), which reads the state again and sets the enabled states, the play symbol and
 * the times. Keys go the same way, since a shortcut clicks its button. refresh() also copies each
 * button's enabled state to its shortcut, and the event filter on the application relies on that
 * to decide which keys to keep from the widgets of the bar's window.
 */
#include "editor/transport/TransportBar.h"

#include "app/widgets/PanelStyle.h"
#include "editor/PreviewModel.h"
#include "ui/theme/EditorTheme.h"
#include "ui/theme/Timecode.h"
#include "timeline/TimelineClip.h"
#include "editor/transport/TransportButton.h"

#include <QApplication>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QShortcut>
#include <QWindow>

namespace vantrel {
namespace {

constexpr int kSidePadding = 14;
constexpr int kRowSpacing = 12;
constexpr int kClusterSpacing = 4;
constexpr int kTimecodeSpacing = 6;
constexpr qreal kIconPoints = 13;
constexpr QSize kIconFrame{26, 24};
constexpr qreal kPlayPoints = 16;
constexpr QSize kPlayFrame{34, 28};
constexpr QSize kDividerSize{1, 18};
constexpr int kFitHeight = 24;
constexpr int kFitPadding = 8;
constexpr qreal kFitCorner = 5;
constexpr qreal kCalloutPoints = 12;

// The fit button: "Fit" in the caption font on a small raised rounded rectangle.
class FitButton final : public QAbstractButton {
public:
    explicit FitButton(QWidget* parent) : QAbstractButton(parent)
    {
        setFocusPolicy(Qt::NoFocus);
        // This class has no Q_OBJECT, so a plain tr() would look among QAbstractButton's
        // translations; the strings belong to TransportBar's.
        setText(TransportBar::tr("Fit"));
        setToolTip(TransportBar::tr("Fit to window"));
        setFont(PanelStyle::captionFont());
        // Measured after the text and font are set, since the width comes from both: text 16 wide
        // gives 16 + 2 × 8 = 32.
        setFixedSize(QFontMetrics(font()).horizontalAdvance(text()) + 2 * kFitPadding, kFitHeight);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setPen(Qt::NoPen);
        painter.setBrush(EditorTheme::surfaceHi());
        painter.drawRoundedRect(QRectF(rect()), kFitCorner, kFitCorner);
        QColor color = EditorTheme::textPrimary();
        if (isDown())
            color.setAlphaF(0.6f);
        painter.setPen(color);
        painter.drawText(rect(), Qt::AlignCenter, text());
    }
};

QWidget* divider(QWidget* parent)
{
    auto* line = new QWidget(parent);
    line->setFixedSize(kDividerSize);
    // A plain QWidget draws nothing by itself; filling its background with the palette's Window
    // colour is what makes the line visible.
    line->setAutoFillBackground(true);
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window, EditorTheme::border());
    line->setPalette(palette);
    return line;
}

QLabel* timeLabel(const QString& text, const QColor& color, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    // Digits in a fixed-width font are equally wide, so the time does not jitter as it runs.
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(qRound(kCalloutPoints));
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

// The layout has no parent yet; the bar's addLayout() takes it over near the end of the
// constructor.
QHBoxLayout* row(int spacing)
{
    auto* layout = new QHBoxLayout;
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

} // namespace

TransportBar::TransportBar(PreviewModel& model, std::function<void()> onFit, QWidget* parent)
    : QWidget(parent), model_(model), onFit_(std::move(onFit))
{
    setFixedHeight(kHeight);
    setFocusPolicy(Qt::NoFocus);

    auto* edits = row(kClusterSpacing);
    const auto add = [&](QHBoxLayout* layout, Control control, const QString& symbol, const QString& help,
                         QList<QKeySequence> keys, std::function<void()> action) {
        layout->addWidget(addButton(control, symbol, help, std::move(keys), std::move(action)), 0, Qt::AlignVCenter);
    };
    add(edits, Control::split, QStringLiteral("scissors"), tr("Split at the playhead (S)"), {QKeySequence(Qt::Key_S)},
        [this] { model_.document().splitAt(model_.playback().playhead()); });
    add(edits, Control::duplicate, QStringLiteral("plus.square.on.square"), tr("Duplicate (D)"),
        {QKeySequence(Qt::Key_D)}, [this] { model_.document().cloneSelected(); });
    add(edits, Control::remove, QStringLiteral("trash"), tr("Delete (Del)"),
        {QKeySequence(Qt::Key_Delete), QKeySequence(Qt::Key_Backspace)},
        [this] { model_.document().deleteSelected(); });
    edits->addWidget(divider(this), 0, Qt::AlignVCenter);
    add(edits, Control::undo, QStringLiteral("arrow.uturn.backward"), tr("Undo (Ctrl+Z)"),
        {QKeySequence(Qt::CTRL | Qt::Key_Z)}, [this] { model_.document().undo(); });
    add(edits, Control::redo, QStringLiteral("arrow.uturn.forward"), tr("Redo (Ctrl+Shift+Z)"),
        {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)}, [this] { model_.document().redo(); });

    auto* transport = row(kClusterSpacing);
    add(transport, Control::goToStart, QStringLiteral("backward.end.fill"), tr("Go to start"), {},
        [this] { model_.playback().goToStart(); });
    add(transport, Control::backOneFrame, QStringLiteral("backward.frame.fill"), tr("Back one frame (←)"),
        {QKeySequence(Qt::Key_Left)}, [this] { model_.playback().stepFrame(-1); });
    add(transport, Control::playPause, QStringLiteral("play.fill"), tr("Play / pause (Space)"),
        {QKeySequence(Qt::Key_Space)}, [this] { model_.playback().togglePlay(); });
    add(transport, Control::forwardOneFrame, QStringLiteral("forward.frame.fill"), tr("Forward one frame (→)"),
        {QKeySequence(Qt::Key_Right)}, [this] { model_.playback().stepFrame(1); });
    add(transport, Control::goToEnd, QStringLiteral("forward.end.fill"), tr("Go to end"), {},
        [this] { model_.playback().goToEnd(); });

    auto* timecode = row(kTimecodeSpacing);
    current_ = timeLabel({}, EditorTheme::textPrimary(), this);
    total_ = timeLabel({}, EditorTheme::textSecondary(), this);
    timecode->addWidget(current_, 0, Qt::AlignVCenter);
    timecode->addWidget(timeLabel(tr("/"), EditorTheme::textSecondary(), this), 0, Qt::AlignVCenter);
    timecode->addWidget(total_, 0, Qt::AlignVCenter);

    auto* zoom = row(kClusterSpacing);
    add(zoom, Control::zoomOut, QStringLiteral("minus.magnifyingglass"), tr("Zoom out (Ctrl + scroll)"), {},
        [this] { model_.playback().zoomOut(); });
    auto* fit = new FitButton(this);
    // Fit is no TransportButton and has no key, so it does not go through addButton() and is
    // entered here by hand for button() to find.
    buttons_[static_cast<int>(Control::fit)] = fit;
    connect(fit, &QAbstractButton::clicked, this, [this] {
        if (onFit_)
            onFit_();
    });
    zoom->addWidget(fit, 0, Qt::AlignVCenter);
    add(zoom, Control::zoomIn, QStringLiteral("plus.magnifyingglass"), tr("Zoom in (Ctrl + scroll)"), {},
        [this] { model_.playback().zoomIn(); });

    auto* bar = new QHBoxLayout(this);
    bar->setContentsMargins(kSidePadding, 0, kSidePadding, 0);
    bar->setSpacing(kRowSpacing);
    bar->addLayout(edits);
    bar->addWidget(divider(this), 0, Qt::AlignVCenter);
    bar->addLayout(transport);
    // This spacer and its twin after the times share the spare width, which centres the times
    // between the transport and zoom buttons, not in the bar as a whole.
    bar->addSpacerItem(new QSpacerItem(kRowSpacing, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
    bar->addLayout(timecode);
    bar->addSpacerItem(new QSpacerItem(kRowSpacing, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
    bar->addLayout(zoom);

    // refresh() reads the whole state each time, so these signals may come in any order or more
    // than once.
    connect(&model_.document(), &TimelineDocument::timelineChanged, this, &TransportBar::refresh);
    connect(&model_.document(), &TimelineDocument::selectionChanged, this, &TransportBar::refresh);
    connect(&model_.document(), &TimelineDocument::historyChanged, this, &TransportBar::refresh);
    connect(&model_.playback(), &PreviewPlayback::playheadChanged, this, &TransportBar::refresh);
    connect(&model_.playback(), &PreviewPlayback::playingChanged, this, &TransportBar::refresh);

    // Widgets that type text claim plain keys before the window's shortcuts see them; the bar
    // takes its live keys back from every widget of its window.
    qApp->installEventFilter(this);
    // Comes last, as refresh() uses the buttons and labels made above without checking for them.
    refresh();
}

TransportBar::~TransportBar()
{
    qApp->removeEventFilter(this);
}

// Makes a button, files it under its control's number and, when there are keys, gives it a
// shortcut. The key goes through click() rather than straight to the action, so button and key
// share one path and one enabled state.
TransportButton* TransportBar::addButton(Control control, const QString& symbol, const QString& help,
                                         QList<QKeySequence> keys, std::function<void()> action)
{
    const qreal points = control == Control::playPause ? kPlayPoints : kIconPoints;
    const QSize frame = control == Control::playPause ? kPlayFrame : kIconFrame;
    auto* button = new TransportButton(symbol, points, frame, help, this);
    buttons_[static_cast<int>(control)] = button;
    connect(button, &QAbstractButton::clicked, this, std::move(action));
    if (!keys.isEmpty()) {
        auto* shortcut = new QShortcut(this);
        shortcut->setKeys(keys);
        shortcut->setContext(Qt::WindowShortcut);
        // Holding a key clicks again at each repeat, so a held Right steps on frame by frame.
        shortcut->setAutoRepeat(true);
        // A disabled button ignores a click, so its key does nothing either.
        connect(shortcut, &QShortcut::activated, button, &QAbstractButton::click);
        shortcuts_[static_cast<int>(control)] = shortcut;
    }
    return button;
}

QAbstractButton* TransportBar::button(Control control) const
{
    return buttons_[static_cast<int>(control)];
}

QList<QKeySequence> TransportBar::keys(Control control) const
{
    const QShortcut* shortcut = shortcuts_[static_cast<int>(control)];
    return shortcut ? shortcut->keys() : QList<QKeySequence>{};
}

QString TransportBar::playSymbol() const
{
    // The cast holds because addButton() made this button; the one under Control::fit is a
    // FitButton and must not be cast this way.
    return static_cast<TransportButton*>(button(Control::playPause))->symbol();
}

QString TransportBar::currentTimeText() const
{
    return current_->text();
}

QString TransportBar::totalTimeText() const
{
    return total_->text();
}

// The buttons are set before the loop over the shortcuts, because the shortcuts copy what the
// buttons say; a new enabling rule belongs above that loop.
void TransportBar::refresh()
{
    const bool hasClips = !model_.document().clips().isEmpty();
    const bool hasSelection = model_.document().selectedClip().has_value();
    // Split asks only for some clip on the timeline, not for one under the playhead; duplicate and
    // remove need a selection.
    button(Control::split)->setEnabled(hasClips);
    button(Control::duplicate)->setEnabled(hasSelection);
    button(Control::remove)->setEnabled(hasSelection);
    button(Control::undo)->setEnabled(model_.document().canUndo());
    button(Control::redo)->setEnabled(model_.document().canRedo());
    // A key acts exactly when its button would take a click (the bar's own state included).
    for (int i = 0; i < kControlCount; ++i)
        if (shortcuts_[i])
            shortcuts_[i]->setEnabled(buttons_[i]->isEnabled());

    auto* playPause = static_cast<TransportButton*>(button(Control::playPause));
    const bool playing = model_.playback().isPlaying();
    playPause->setSymbol(playing ? QStringLiteral("pause.fill") : QStringLiteral("play.fill"));
    // A screen reader says what a press does now, as the symbol shows it.
    playPause->setAccessibleName(playing ? tr("Pause (Space)") : tr("Play (Space)"));
    current_->setText(Timecode::string(model_.playback().playhead(), kTimecodeFPS));
    total_->setText(Timecode::string(Timeline::totalDuration(model_.document().clips()), kTimecodeFPS));
}

void TransportBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), EditorTheme::surface());
    painter.fillRect(QRect(0, 0, width(), 1), EditorTheme::border());
}

void TransportBar::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // Disabling the bar also disables its buttons, but the shortcuts hold an enabled state of
    // their own, and refresh() is what carries the change over to them.
    if (event->type() == QEvent::EnabledChange)
        refresh();
}

// Tells whether a key sent to `target` belongs to the bar: the bar is visible, the target is in
// its window and an enabled shortcut has exactly this key.
bool TransportBar::isLiveShortcut(QObject* target, const QKeyEvent& key) const
{
    if (!isVisible())
        return false;
    const QWidget* top = window();
    const auto* widget = qobject_cast<const QWidget*>(target);
    // A dialog is a window of its own, so typing there is left alone. A target that is no widget
    // counts only if it is the QWindow behind the bar's window.
    if (widget ? widget->window() != top : target != top->windowHandle())
        return false;
    // The keypad flag is dropped so that Delete or an arrow on the keypad matches like the main
    // key. The other modifiers stay and must match: Ctrl+S is not S.
    const QKeySequence pressed(QKeyCombination(key.modifiers() & ~Qt::KeypadModifier, Qt::Key(key.key())));
    // A disabled shortcut lets its key pass: with no clip selected, Delete still reaches a text
    // field.
    for (const QShortcut* shortcut : shortcuts_)
        if (shortcut && shortcut->isEnabled() && shortcut->keys().contains(pressed))
            return true;
    return false;
}

// Sees events from the whole application, so the type is tested first, which also makes the cast
// to QKeyEvent valid. Returning true keeps the event from the widget, which then cannot accept the
// key as typing.
bool TransportBar::eventFilter(QObject* watched, QEvent* event)
{
    // Left unclaimed, the key goes to the window's shortcuts.
    if (event->type() == QEvent::ShortcutOverride && isLiveShortcut(watched, *static_cast<QKeyEvent*>(event)))
        return true;
    return QWidget::eventFilter(watched, event);
}

} // namespace vantrel

#include "moc_TransportBar.cpp"
