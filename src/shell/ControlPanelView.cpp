/*
 * Builds the control panel as one column of header, tab switch, tab pages, about banner and
 * footer, and keeps it in step with the objects behind it. The constructor makes the widgets,
 * connects the change signals to the refresh methods and then runs each refresh once, so the first
 * showing needs no signal. A refresh reads the current state from its source again, which makes it
 * harmless to repeat. Clicks on the tab switch only write the stored tab; the page on show is
 * worked out from that tab and the recording state.
 */
#include "shell/ControlPanelView.h"

#include "annotation/screen/AnnotationController.h"
#include "app/widgets/AboutWindow.h"
#include "app/CancelAllHotKey.h"
#include "app/widgets/LicenseView.h"
#include "app/widgets/PanelMenuRow.h"
#include "app/widgets/PanelStyle.h"
#include "app/PanelTabWatcher.h"
#include "app/widgets/Symbols.h"
#include "shell/ModeTabViews.h"
#include "shell/PanelStatusLine.h"
#include "recording/Recorder.h"
#include "recording/RecordingAccess.h"
#include "recording/RecordingChrome.h"
#include "recording/RecordingCoordinator.h"
#include "recording/RecordingDevices.h"
#include "recording/RecordingHotKeys.h"
#include "screenshots/ScreenshotCoordinator.h"
#include "services/UpdateManager.h"
#include "settings/SettingsWindowController.h"

#include <QButtonGroup>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace vantrel {
namespace {

// Sets the three text roles together, so one helper serves labels, which draw with WindowText, as
// well as buttons and text fields. The palette is copied, changed and set again, which leaves its
// other roles as they were.
void setTextColor(QWidget* w, const QColor& color)
{
    QPalette p = w->palette();
    p.setColor(QPalette::WindowText, color);
    p.setColor(QPalette::ButtonText, color);
    p.setColor(QPalette::Text, color);
    w->setPalette(p);
}

// The orange-to-pink banner that opens the about window.
class AboutBanner final : public QAbstractButton {
public:
    // The class has no Q_OBJECT of its own, so its strings go through ControlPanelView::tr and are
    // looked up in that class's translation context.
    explicit AboutBanner(QWidget* parent) : QAbstractButton(parent)
    {
        setCursor(Qt::PointingHandCursor);
        //: Control panel: tooltip of the about banner
        setToolTip(ControlPanelView::tr("See the licence and author details"));
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        //: Control panel: about banner, first line
        title_ = ControlPanelView::tr("Free while in beta");
        //: Control panel: about banner, second line; the argument is the author's name
        subtitle_ = ControlPanelView::tr("Licence · %1").arg(LicenseView::authorName());
    }

    // The height comes to 52, and the fixed vertical policy holds the banner to it. paintEvent
    // leaves the lowest 6 px to the shadow, so the card itself is 46 high.
    QSize sizeHint() const override { return {ControlPanelView::kWidth, 44 + 8}; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The 6 px given up at the bottom make room for the shadow: its widest layer is moved down
        // by 2 and grown by 3, so it ends 5 px below the card, still inside the widget.
        const QRectF card = QRectF(rect()).adjusted(0, 0, 0, -6);
        // Soft orange shadow under the card, 2 px down.
        for (int i = 1; i <= 3; ++i) {
            // Each layer is larger and fainter than the one before: the alpha is about 0.12, 0.06
            // and 0.04 for i = 1, 2 and 3. The layers overlap next to the card, so the shadow is
            // strongest there and fades outwards.
            QPainterPath shadow;
            shadow.addRoundedRect(card.translated(0, 2).adjusted(-i, -i, i, i), 10 + i, 10 + i);
            p.fillPath(shadow, PanelStyle::withAlpha(PanelStyle::orange(), 0.35 / (3.0 * i)));
        }
        // Painted after the shadow, whose layers are filled shapes and also cover the card's own
        // area.
        QPainterPath path;
        path.addRoundedRect(card, 10, 10);
        QLinearGradient gradient(card.topLeft(), card.topRight());
        gradient.setColorAt(0, PanelStyle::orange());
        gradient.setColorAt(1, PanelStyle::pink());
        p.fillPath(path, gradient);

        // In a card 46 high the content is 30 high, so the circle of 28 has 1 px to spare above
        // and below.
        const QRectF content = card.adjusted(10, 8, -10, -8);
        const QRectF giftBox(content.left(), content.center().y() - 14, 28, 28);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 255, 255, int(0.22 * 255)));
        p.drawEllipse(giftBox);
        paintSymbol(p, QStringLiteral("gift.fill"), giftBox.adjusted(5, 5, -5, -5), Qt::white);

        // The text takes what the circle and the arrow leave, less a gap of 10 on the left and 4
        // on the right. In a card 300 wide the circle ends at 38, the text starts at 48 and the
        // arrow at 278, which leaves 226 for the text.
        const qreal textLeft = giftBox.right() + 10;
        const QRectF arrowBox(content.right() - 12, content.center().y() - 6, 12, 12);
        const qreal textWidth = arrowBox.left() - 4 - textLeft;
        p.setPen(Qt::white);
        QFont titleFont = PanelStyle::captionFont();
        titleFont.setBold(true);
        p.setFont(titleFont);
        const QFontMetricsF tm(titleFont);
        QFont subFont = PanelStyle::font(PanelStyle::kCaption2Size);
        const QFontMetricsF sm(subFont);
        // Both lines and the 1 px between them are centred as one block. The heights come from the
        // font metrics, so the block stays centred if the fonts change.
        const qreal top = content.center().y() - (tm.height() + 1 + sm.height()) / 2;
        p.drawText(QRectF(textLeft, top, textWidth, tm.height()), Qt::AlignLeft | Qt::AlignVCenter, title_);
        p.setFont(subFont);
        // Holds for the rest of the painting, so it has to come after the title, which is drawn at
        // full strength.
        p.setOpacity(0.9);
        p.drawText(QRectF(textLeft, top + tm.height() + 1, textWidth, sm.height()), Qt::AlignLeft | Qt::AlignVCenter,
                   sm.elidedText(subtitle_, Qt::ElideRight, textWidth));
        paintSymbol(p, QStringLiteral("arrow.up.forward.square"), arrowBox, Qt::white);
    }

private:
    // Translated once in the constructor; paintEvent only reads them. The subtitle holds a name of
    // any length, which is why it is elided when drawn.
    QString title_;
    QString subtitle_;
};

// Makes one half of the tab switch. The button can be checked, but which of the two is checked is
// settled outside, by the button group in the constructor and by refreshTabs.
QToolButton* makeSegment(const QString& title, const QString& symbol, QWidget* parent)
{
    auto* b = new QToolButton(parent);
    b->setText(title);
    b->setIcon(symbolIcon(symbol, PanelStyle::primary(), 14));
    b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    b->setCheckable(true);
    b->setAutoRaise(false);
    // Both halves expand alike, so they fill the row between them whatever the length of their
    // titles.
    b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    b->setMinimumHeight(26);
    return b;
}

QFrame* makeDivider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFixedHeight(1);
    // The background fills the 1 px height and the border is switched off, so the line looks the
    // same under any desktop style instead of using the frame's own shading.
    line->setStyleSheet(QStringLiteral("background: rgba(255,255,255,40); border: none;"));
    return line;
}

} // namespace

// The panel works on the objects it is given and owns none of them, so they must outlive it. The
// coordinator is taken from the `recorder` parameter rather than the member, so it does not depend
// on the order in which the members are declared.
ControlPanelView::ControlPanelView(Recorder& recorder, AnnotationController& annotation,
                                   ScreenshotCoordinator& screenshot, UpdateManager& updates,
                                   CancelAllHotKey& cancelAll, SettingsWindowController& settingsWindow,
                                   AboutWindow& aboutWindow, PanelTabWatcher& panelTab, QWidget* parent)
    : QWidget(parent),
      recorder_(recorder),
      coordinator_(recorder.coordinator()),
      annotation_(annotation),
      screenshot_(screenshot),
      updates_(updates),
      cancelAll_(cancelAll),
      settingsWindow_(settingsWindow),
      aboutWindow_(aboutWindow)
{
    setObjectName(QStringLiteral("ControlPanelView"));
    // kWidth is the width of the content alone. The padding is added on both sides here and taken
    // off again by the layout's margins below.
    setFixedWidth(kWidth + 2 * kPadding);
    PanelStyle::applyPanelFace(*this);

    // Needed before the first call of effectiveTab() or refreshTabs(), which both read the stored
    // tab through it.
    tabWatcher_ = &panelTab;
    // The panel is dark whatever the desktop's theme: segments and plain buttons follow it.
    setStyleSheet(QStringLiteral(
        "QToolButton { background: rgba(255,255,255,20); color: white; border: 1px solid rgba(255,255,255,36);"
        " padding: 3px 8px; }"
        "QToolButton:checked { background: rgba(255,255,255,70); }"
        "QToolButton:disabled { color: rgba(255,255,255,100); }"
        "QToolButton#recordSegment { border-top-left-radius: 6px; border-bottom-left-radius: 6px; }"
        "QToolButton#captureSegment { border-top-right-radius: 6px; border-bottom-right-radius: 6px;"
        " border-left: none; }"
        "QPushButton { background: rgba(255,255,255,28); color: white; border-radius: 6px; padding: 6px; }"
        "QPushButton:disabled { background: rgba(255,255,255,14); color: rgba(255,255,255,110); }"));

    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    stack->setSpacing(kRowSpacing);
    // Ties the panel to its layout's size hint, so it grows and shrinks by itself when a refresh
    // shows or hides the status line, the access banner or the update button.
    stack->setSizeConstraint(QLayout::SetFixedSize);

    // buildHeader and buildFooter append to layout(), so the column must already be installed, and
    // the place of each call here decides where its rows appear.
    buildHeader();

    // Tab switch: shows the stored tab; disabled while a recording runs.
    auto* switchRow = new QWidget(this);
    auto* switchLayout = new QHBoxLayout(switchRow);
    switchLayout->setContentsMargins(0, 0, 0, 0);
    switchLayout->setSpacing(0);
    //: Control panel: tab switch segment
    recordSegment_ = makeSegment(tr("Record"), QStringLiteral("record.circle"), switchRow);
    //: Control panel: tab switch segment
    captureSegment_ = makeSegment(tr("Capture"), QStringLiteral("camera"), switchRow);
    // The style sheet above selects the segments by these names to round their outer corners; a
    // name changed here must be changed there too.
    recordSegment_->setObjectName(QStringLiteral("recordSegment"));
    captureSegment_->setObjectName(QStringLiteral("captureSegment"));
    // Exclusive, so a click on the segment that is already checked leaves it checked and the
    // switch never ends up with neither half marked.
    auto* group = new QButtonGroup(switchRow);
    group->setExclusive(true);
    group->addButton(recordSegment_);
    group->addButton(captureSegment_);
    switchLayout->addWidget(recordSegment_);
    switchLayout->addWidget(captureSegment_);
    //: Control panel: accessible name of the tab switch
    switchRow->setAccessibleName(tr("Mode"));
    // Uses clicked, which setChecked() does not emit, so refreshTabs can mark the segments without
    // writing the tab back. The page itself changes in refreshTabs, which listens to tabChanged,
    // so a tab set from elsewhere takes the same path.
    connect(recordSegment_, &QToolButton::clicked, this, [this] { tabWatcher_->setTab(PanelTab::record); });
    connect(captureSegment_, &QToolButton::clicked, this, [this] { tabWatcher_->setTab(PanelTab::capture); });
    stack->addWidget(switchRow);

    tabs_ = new QStackedWidget(this);
    // Both pages are made once and kept; changing tabs only changes which one the stack shows.
    recordTab_ = new RecordTabView(recorder_, tabs_);
    captureTab_ = new CaptureTabView(screenshot_, tabs_);
    tabs_->addWidget(recordTab_);
    tabs_->addWidget(captureTab_);
    stack->addWidget(tabs_);

    stack->addWidget(makeDivider(this));

    aboutBanner_ = new AboutBanner(this);
    connect(aboutBanner_, &QAbstractButton::clicked, this, &ControlPanelView::openAbout);
    stack->addWidget(aboutBanner_);

    buildFooter();

    // Every recording started while the panel is open closes it: it would be in the picture.
    coordinator_.setPanel(this);
    connect(tabWatcher_, &PanelTabWatcher::tabChanged, this, &ControlPanelView::refreshTabs);
    // A recording changes the header's icon and also the tabs: the switch is locked and the Record
    // page is forced.
    connect(&coordinator_, &RecordingCoordinator::isRecordingChanged, this, [this] {
        refreshHeader();
        refreshTabs();
    });
    connect(&coordinator_, &RecordingCoordinator::statusMessageChanged, this, &ControlPanelView::refreshStatus);
    connect(&coordinator_, &RecordingCoordinator::lastOutputURLChanged, this, &ControlPanelView::refreshStatus);
    connect(&coordinator_.access(), &RecordingAccess::screenRecordingGrantedChanged, this,
            &ControlPanelView::refreshStatus);
    // The signal carries only the new settings, so the lambda keeps the last capture mode itself,
    // starting from the one in force now. It has to be mutable to update that copy.
    connect(&coordinator_, &RecordingCoordinator::settingsChanged, this,
            [this, previous = coordinator_.settings().captureMode](const RecordingSettings& s) mutable {
                // A switch to window capture refreshes the window list so it is current.
                if (s.captureMode != previous && s.captureMode == CaptureMode::window)
                    recorder_.devices().refreshDevicesInBackground();
                // Updated on every call, also when the mode leaves window capture; otherwise a
                // later return to it would not be seen as a switch.
                previous = s.captureMode;
            });
    // The Settings row's tooltip names four hot keys from four owners, so a change of any of them
    // rebuilds it.
    connect(&recorder_.hotKeys(), &RecordingHotKeys::recordHotKeyChanged, this, &ControlPanelView::refreshSummary);
    connect(&screenshot_, &ScreenshotCoordinator::captureHotKeyChanged, this, &ControlPanelView::refreshSummary);
    connect(&annotation_, &AnnotationController::annotationHotKeyChanged, this, &ControlPanelView::refreshSummary);
    connect(&cancelAll_, &CancelAllHotKey::comboChanged, this, &ControlPanelView::refreshSummary);
    connect(&updates_, &UpdateManager::pendingVersionChanged, this, &ControlPanelView::refreshUpdates);

    // Set before the first refreshTabs, so that building the panel does not count as a change of
    // tab and does not sync the control bar; panelWillAppear does that on opening.
    lastEffectiveTab_ = effectiveTab();
    refreshHeader();
    refreshStatus();
    refreshTabs();
    refreshUpdates();
    refreshSummary();
}

ControlPanelView::~ControlPanelView() = default;

// Adds the title row, the status line and the access banner. All three stay in the layout for
// good; refreshStatus decides whether the last two are visible.
void ControlPanelView::buildHeader()
{
    auto* header = new QWidget(this);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    headerIcon_ = new QLabel(header);
    // Left empty here, because refreshHeader picks the symbol. The size matches the 18 px pixmap
    // it sets.
    headerIcon_->setFixedSize(18, 18);
    row->addWidget(headerIcon_);
    auto* title = new QLabel(QStringLiteral("Vantrel"), header);
    title->setObjectName(QStringLiteral("panelTitle"));
    title->setFont(PanelStyle::headlineFont());
    // Like every other label of the panel, the title names its colour: the panel's style
    // sheet keeps the parent's palette from reaching its children.
    setTextColor(title, PanelStyle::primary());
    row->addWidget(title);
    row->addStretch(1);
    layout()->addWidget(header);

    statusLine_ = new PanelStatusLine(this);
    statusLine_->setObjectName(QStringLiteral("panelStatusLine"));
    // Its width is the panel's: a line that keeps to one line never widens the panel.
    statusLine_->setFixedWidth(kWidth);
    statusLine_->setFont(PanelStyle::captionFont());
    setTextColor(statusLine_, PanelStyle::secondary());
    layout()->addWidget(statusLine_);

    //: Control panel: banner shown while screen capture is not possible
    screenBanner_ = new QPushButton(symbolIcon(QStringLiteral("rectangle.dashed.badge.record"), Qt::white, 14),
                                    tr("Check Screen Access Again"), this);
    // A sheet of its own, which wins over the panel's sheet where they conflict; without it the
    // banner would look like a plain button.
    screenBanner_->setStyleSheet(
        QStringLiteral("QPushButton { background: rgb(255,159,10); color: white; border-radius: 6px; padding: 5px; }"
                       "QPushButton:pressed { background: rgb(220,130,0); }"));
    // The click does not hide the banner. That happens in refreshStatus, once the access object
    // reports that the permission was granted.
    connect(screenBanner_, &QPushButton::clicked, this,
            [this] { coordinator_.access().requestAndOpenScreenRecordingSettings(); });
    layout()->addWidget(screenBanner_);
}

// Adds the update button, the menu rows and the version line. The button and the Check for updates
// row take turns: refreshUpdates shows the first when a version is pending and the second when
// none is.
void ControlPanelView::buildFooter()
{
    auto* footer = new QWidget(this);
    auto* column = new QVBoxLayout(footer);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    // Has no text yet, since refreshUpdates fills it in when there is a version to name.
    updateButton_ = new QPushButton(symbolIcon(QStringLiteral("arrow.down.circle.fill"), Qt::white, 14), QString(),
                                    footer);
    const QColor tint = PanelStyle::panelActive();
    updateButton_->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border-radius: 6px;"
                                                " padding: 5px; text-align: left; }")
                                     .arg(tint.name()));
    connect(updateButton_, &QPushButton::clicked, this, &ControlPanelView::checkForUpdates);
    column->addWidget(updateButton_);

    // The rows get a container of their own so that they can sit 1 px apart while the column
    // around them keeps its spacing of 8.
    auto* rows = new QWidget(footer);
    auto* rowsLayout = new QVBoxLayout(rows);
    rowsLayout->setContentsMargins(0, 0, 0, 0);
    rowsLayout->setSpacing(1);
    //: Control panel: footer row
    settingsRow_ = new PanelMenuRow(
        tr("Settings…"), QStringLiteral("gearshape"),
        //: Control panel: description under the Settings row
        tr("Shortcuts, zoom, video background, webcam, audio, save folders"), [this] { openSettings(); }, rows);
    //: Control panel: footer row
    updatesRow_ = new PanelMenuRow(
        tr("Check for updates"), QStringLiteral("arrow.triangle.2.circlepath"), std::nullopt,
        [this] { checkForUpdates(); }, rows);
    //: Control panel: footer row
    quitRow_ = new PanelMenuRow(
        tr("Quit"), QStringLiteral("power"), std::nullopt, [this] { emit quitRequested(); }, rows);
    //: Control panel: tooltip of the Quit row
    quitRow_->setToolTip(tr("Close Vantrel"));
    // Settings and the update check are handled by this class, but Quit only emits quitRequested,
    // so ending the program is up to whoever is connected to it.
    rowsLayout->addWidget(settingsRow_);
    rowsLayout->addWidget(updatesRow_);
    rowsLayout->addWidget(quitRow_);

    //: Control panel: version line; the argument is the version
    versionLine_ = new QLabel(tr("v%1").arg(updates_.currentVersion()), rows);
    // The running version is read once, when the line is made; no refresh touches it again.
    versionLine_->setFont(PanelStyle::captionFont());
    versionLine_->setContentsMargins(8, 2, 8, 0);
    setTextColor(versionLine_, PanelStyle::tertiary());
    rowsLayout->addWidget(versionLine_);
    column->addWidget(rows);
    layout()->addWidget(footer);
}

// The tab whose page is shown. During a recording this is Record whatever is stored, and the
// stored tab is left alone, so with Capture stored the panel goes back to Capture when the
// recording ends.
PanelTab ControlPanelView::effectiveTab() const
{
    // The explicit PanelTab gives both branches of the conditional the same type.
    return coordinator_.isRecording() ? PanelTab(PanelTab::record) : tabWatcher_->tab();
}

// Handing the three texts to a single arg() call fills the markers in one pass, so a hot key whose
// text happened to contain a marker such as %2 would not be filled in again.
QString ControlPanelView::hotKeySummary() const
{
    //: Panel tooltip line listing the current hot keys
    const QString keys = tr("Record %1  ·  Capture %2  ·  Annotate %3")
                             .arg(recorder_.hotKeys().recordHotKey().display, screenshot_.captureHotKey().display,
                                  annotation_.annotationHotKey().display);
    //: Panel tooltip line
    const QString cancel = tr("Cancel every mode %1").arg(cancelAll_.combo().display);
    //: Panel tooltip line
    const QString where = tr("Change shortcuts in Settings → Shortcuts");
    return keys + QLatin1Char('\n') + cancel + QLatin1Char('\n') + where;
}

// Brings up to date what may have changed while the panel was closed. It is meant to run at each
// opening, before the panel is seen.
void ControlPanelView::panelWillAppear()
{
    // Opening the panel is not a change of tab, so the same call in refreshTabs would not happen
    // here.
    recorder_.chrome().syncControlBar(true);
    // The result is not read here: a changed answer reaches the banner through
    // screenRecordingGrantedChanged and refreshStatus.
    coordinator_.access().ensureScreenRecordingAccess();
    coordinator_.access().refreshInputMonitoringAccess();
    // The microphones come from the sound server, which may not answer for seconds.
    recorder_.devices().refreshDevicesInBackground();
    refreshSummary();
}

// The label holds a finished pixmap, not an icon, so it has to be rendered again whenever the
// recording state changes.
void ControlPanelView::refreshHeader()
{
    const bool recording = coordinator_.isRecording();
    headerIcon_->setPixmap(
        symbolIcon(recording ? QStringLiteral("record.circle.fill") : QStringLiteral("record.circle"),
                   recording ? PanelStyle::systemRed() : PanelStyle::primary(), 18)
            .pixmap(18, 18));
}

// The message and the file arrive by separate signals. Each run reads both again, so after the
// later signal the two match, in whichever order they came.
void ControlPanelView::refreshStatus()
{
    const QString status = coordinator_.statusMessage();
    // "Saved: …" names the file just saved: its name gives way before the clicks wrap.
    statusLine_->setStatus(status, coordinator_.lastOutputURL().fileName());
    // The idle state is recognised by its text, and then the line is hidden so that the panel
    // closes up over it.
    statusLine_->setVisible(status != RecordingCoordinator::idleStatus());
    screenBanner_->setVisible(!coordinator_.access().screenRecordingGranted());
}

void ControlPanelView::refreshTabs()
{
    // The segments mark the stored tab, while the page follows the effective one. With Capture
    // stored during a recording, Capture stays marked, the Record page is shown and both segments
    // are disabled.
    const PanelTab stored = tabWatcher_->tab();
    // The exclusive group ignores a request to uncheck its checked button. Going from Record to
    // Capture, this line therefore has no effect and the next one moves the mark; going the other
    // way, this line does it.
    recordSegment_->setChecked(stored == PanelTab::record);
    captureSegment_->setChecked(stored == PanelTab::capture);
    const bool recording = coordinator_.isRecording();
    recordSegment_->setEnabled(!recording);
    captureSegment_->setEnabled(!recording);

    const PanelTab effective = effectiveTab();
    tabs_->setCurrentWidget(effective == PanelTab::capture ? captureTab_ : recordTab_);
    // Only a change of the page on show syncs the control bar. A recording started with Record
    // stored leaves the effective tab as it was and is passed over; with Capture stored the tab
    // changes to Record and the bar is synced.
    if (!(effective == lastEffectiveTab_)) {
        // Saved before the call, so that a refresh set off from inside it would find nothing
        // changed and not sync again.
        lastEffectiveTab_ = effective;
        recorder_.chrome().syncControlBar(true);
    }
}

// Runs once at construction and then whenever the pending version changes. Whether checks are
// possible is read again on the same occasions.
void ControlPanelView::refreshUpdates()
{
    const std::optional<QString> pending = updates_.pendingVersion();
    updateButton_->setVisible(pending.has_value());
    if (pending)
        //: Control panel: update button; the argument is the new version
        updateButton_->setText(tr("Update to %1").arg(*pending));
    updatesRow_->setVisible(!pending.has_value());
    const bool canCheck = updates_.canCheckForUpdates();
    // When checks are not possible the row stays in place but disabled, and its tooltip gives the
    // reason.
    updatesRow_->setEnabled(canCheck);
    updatesRow_->setToolTip(canCheck
                                //: Control panel: tooltip of the Check for updates row
                                ? tr("See whether a new version is available")
                                //: Control panel: tooltip of the Check for updates row when updates cannot be checked
                                : tr("Update checks are not set up in this build."));
}

void ControlPanelView::refreshSummary()
{
    settingsRow_->setToolTip(hotKeySummary());
}

// The request to close goes out first, so that the popup is out of the way before the window comes
// to the front. The objects passed along count only the first time, when the settings window is
// built; after that it keeps those it has.
void ControlPanelView::openSettings()
{
    emit requestClose();
    settingsWindow_.present(&recorder_, &annotation_, &screenshot_, &updates_, &cancelAll_);
}

// Serves both the update button and the Check for updates row. Unlike Settings and About, it does
// not ask the panel to close.
void ControlPanelView::checkForUpdates()
{
    updates_.checkNow();
}

void ControlPanelView::openAbout()
{
    emit requestClose();
    // The version is handed over at each opening, after the panel has asked to be closed as it
    // does for the settings.
    aboutWindow_.present(updates_.currentVersion());
}

// Like the accessors after it, this gives out a widget that belongs to the panel; callers must not
// delete it or keep it beyond the panel's life.
QAbstractButton* ControlPanelView::recordSegment() const
{
    return recordSegment_;
}
QAbstractButton* ControlPanelView::captureSegment() const
{
    return captureSegment_;
}
QLabel* ControlPanelView::statusLine() const
{
    return statusLine_;
}
QPushButton* ControlPanelView::screenAccessBanner() const
{
    return screenBanner_;
}
QPushButton* ControlPanelView::updateButton() const
{
    return updateButton_;
}
PanelMenuRow* ControlPanelView::settingsRow() const
{
    return settingsRow_;
}
PanelMenuRow* ControlPanelView::checkForUpdatesRow() const
{
    return updatesRow_;
}
PanelMenuRow* ControlPanelView::quitRow() const
{
    return quitRow_;
}
QAbstractButton* ControlPanelView::aboutBanner() const
{
    return aboutBanner_;
}
// The page on show, which follows the effective tab: during a recording it is the Record page even
// if Capture is stored.
QWidget* ControlPanelView::currentTabContent() const
{
    return tabs_->currentWidget();
}
// This and captureTabContent return their page whether or not it is the one on show.
QWidget* ControlPanelView::recordTabContent() const
{
    return recordTab_;
}
QWidget* ControlPanelView::captureTabContent() const
{
    return captureTab_;
}

} // namespace vantrel

#include "moc_ControlPanelView.cpp"
