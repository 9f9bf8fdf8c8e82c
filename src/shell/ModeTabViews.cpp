/*
 * Builds the record tab and the capture tab of the tray panel and keeps their widgets in step with
 * the recorder and the screenshot coordinator. Each constructor lays out its controls once,
 * connects the change signals of the objects it reads and ends with refresh(), which rewrites the
 * widgets from the current state. Controls do not redraw the tab themselves: they store changed
 * settings or call an operation, and the change signals lead back to refresh(). Mode tiles are
 * numbered by their position in allCaptureModes or allScreenshotModes, and the click handlers and
 * the refresh code both rely on that numbering.
 */
#include "shell/ModeTabViews.h"

#include "shell/ControlPanelView.h"

#include "app/widgets/ModeTilePicker.h"
#include "app/widgets/PanelStyle.h"
#include "app/widgets/Symbols.h"
#include "capture/CaptureMode.h"
#include "editor/window/PreviewController.h"
#include "recording/LiveDrawing.h"
#include "recording/Recorder.h"
#include "recording/RecordingAccess.h"
#include "recording/RecordingCoordinator.h"
#include "recording/RecordingDevices.h"
#include "recording/RecordingHotKeys.h"
#include "recording/RecordingStatusView.h"
#include "screenshots/ScreenshotCoordinator.h"
#include "screenshots/ScreenshotMode.h"
#include "platform/Workspace.h"

#include <QComboBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QSignalBlocker>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

namespace vantrel {
namespace {

// Changes the text colour in a copy of the label's palette and sets the copy back, so the label's
// other colours stay as they are. Without a colour group, setColor covers the active, inactive and
// disabled states alike.
void setLabelColor(QLabel* label, QColor color)
{
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, color);
    label->setPalette(p);
}

} // namespace

// Uses the system's workspace for showing files; the other constructor takes the workspace from
// the caller and does all the building.
RecordTabView::RecordTabView(Recorder& recorder, QWidget* parent) : RecordTabView(recorder, Workspace::system(), parent)
{
}

// Adds the controls in the order they appear from top to bottom, then connects the signals, then
// fills everything in with refresh(). The view keeps using the recorder and its coordinator after
// construction, so both must outlive it.
RecordTabView::RecordTabView(Recorder& recorder, Workspace& workspace, QWidget* parent)
    : QWidget(parent), recorder_(recorder), coordinator_(recorder.coordinator()), workspace_(workspace)
{
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(ControlPanelView::kRowSpacing);

    // 1. Input-monitoring banner.
    //: Record tab: banner shown while input monitoring is not available
    inputBanner_ = new QPushButton(symbolIcon(QStringLiteral("cursorarrow.rays"), PanelStyle::primary(), 14),
                                   tr("Check Input Access Again"), this);
    inputBanner_->setObjectName(QStringLiteral("inputMonitoringBanner"));
    inputBanner_->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border-radius: 6px; }")
                                    .arg(PanelStyle::orange().name()));
    // The click leaves the banner as it is; inputMonitoringGrantedChanged runs refresh(), which
    // hides it once access is granted.
    connect(inputBanner_, &QPushButton::clicked, this,
            [this] { coordinator_.access().requestAndOpenInputMonitoringSettings(); });
    layout_->addWidget(inputBanner_);

    // 2a. Mode tiles: a choice only changes the stored mode.
    picker_ = new ModeTilePicker(this);
    layout_->addWidget(picker_);
    // The id is the tile's index in allCaptureModes, as refreshTiles() hands it out: id 1 stores
    // the second mode. at() throws on an id outside the list. The settings are copied, one field
    // is changed and the whole set is written back, so the other choices survive.
    connect(picker_, &ModeTilePicker::tileClicked, this, [this](int id) {
        RecordingSettings settings = coordinator_.settings();
        settings.captureMode = allCaptureModes.at(static_cast<std::size_t>(id));
        coordinator_.setSettings(settings);
    });

    // 2b. The source row of each mode; only the chosen mode's row shows.
    displayRow_ = new QWidget(this);
    {
        auto* row = new QHBoxLayout(displayRow_);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(8);
        //: Record tab: title of the display picker
        auto* title = new QLabel(tr("Display"), displayRow_);
        title->setFont(PanelStyle::bodyFont());
        row->addWidget(title);
        displayPicker_ = new QComboBox(displayRow_);
        displayPicker_->setFont(PanelStyle::bodyFont());
        // The title beside the picker is a plain label with no link to it, so the picker takes the
        // same translated text as its name for screen readers.
        displayPicker_->setAccessibleName(title->text());
        row->addWidget(displayPicker_, 1);
        // activated comes from a choice the user makes, not from setCurrentIndex(), so refilling
        // the list in refreshSourceRows() does not store a display. The item's data is the display
        // id put there by that refill.
        connect(displayPicker_, &QComboBox::activated, this, [this](int index) {
            RecordingSettings settings = coordinator_.settings();
            settings.displayID = displayPicker_->itemData(index).value<quint32>();
            coordinator_.setSettings(settings);
        });
    }
    layout_->addWidget(displayRow_);

    regionRow_ = new QWidget(this);
    {
        auto* row = new QHBoxLayout(regionRow_);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(8);
        //: Record tab: button that opens the region selector without recording
        selectRegionButton_ = new QPushButton(symbolIcon(QStringLiteral("rectangle.dashed"), PanelStyle::primary(), 14),
                                              tr("Select region…"), regionRow_);
        selectRegionButton_->setFont(PanelStyle::bodyFont());
        connect(selectRegionButton_, &QPushButton::clicked, this, [this] { coordinator_.selectRegion(); });
        row->addWidget(selectRegionButton_, 0, Qt::AlignVCenter);
        regionText_ = new QLabel(regionRow_);
        regionText_->setObjectName(QStringLiteral("regionText"));
        regionText_->setTextFormat(Qt::PlainText);
        row->addWidget(regionText_, 0, Qt::AlignVCenter);
        row->addStretch(1);
    }
    layout_->addWidget(regionRow_);

    windowRow_ = new QWidget(this);
    {
        auto* row = new QHBoxLayout(windowRow_);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(6);
        //: Record tab: shown instead of the window picker when no window can be recorded
        noWindowsText_ = new QLabel(tr("No windows available"), windowRow_);
        noWindowsText_->setFont(PanelStyle::captionFont());
        setLabelColor(noWindowsText_, PanelStyle::secondary());
        row->addWidget(noWindowsText_, 0, Qt::AlignVCenter);
        windowPicker_ = new QComboBox(windowRow_);
        windowPicker_->setFont(PanelStyle::bodyFont());
        //: Record tab: accessible name of the window picker
        windowPicker_->setAccessibleName(tr("Window"));
        // The picker's preferred width comes from 12 characters plus an icon instead of the
        // longest entry, so a window with a very long title does not widen the panel. The stretch
        // factor below still lets it fill the row.
        windowPicker_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        windowPicker_->setMinimumContentsLength(12);
        row->addWidget(windowPicker_, 1, Qt::AlignVCenter);
        connect(windowPicker_, &QComboBox::activated, this, [this](int index) {
            RecordingSettings settings = coordinator_.settings();
            settings.windowID = windowPicker_->itemData(index).value<quint32>();
            coordinator_.setSettings(settings);
        });
        refreshWindowsButton_ = new QPushButton(
            symbolIcon(QStringLiteral("arrow.clockwise"), PanelStyle::primary(), 14), QString(), windowRow_);
        refreshWindowsButton_->setObjectName(QStringLiteral("refreshWindows"));
        //: Record tab: tooltip of the button that reloads the window list
        refreshWindowsButton_->setToolTip(tr("Refresh the window list"));
        // The button shows an icon and no text, so without this a screen reader would have no name
        // for it.
        refreshWindowsButton_->setAccessibleName(refreshWindowsButton_->toolTip());
        // Refreshing runs after the click returns, on the main thread.
        connect(refreshWindowsButton_, &QPushButton::clicked, this, [this] {
            // Queued with the view as its context: if the view is destroyed before the event loop
            // gets to the call, Qt drops it. The new list arrives through availableWindowsChanged,
            // which refills the picker.
            QMetaObject::invokeMethod(
                this, [this] { recorder_.devices().refreshDevicesInBackground(); }, Qt::QueuedConnection);
        });
        row->addWidget(refreshWindowsButton_, 0, Qt::AlignVCenter);
    }
    layout_->addWidget(windowRow_);

    // 3. Record button: never disabled; starts, cancels a countdown, or stops.
    recordButton_ = new QPushButton(this);
    recordButton_->setObjectName(QStringLiteral("recordButton"));
    recordButton_->setMinimumHeight(36);
    // A recording started here closes the panel, as every start does (RecordingCoordinator::start).
    connect(recordButton_, &QPushButton::clicked, this, [this] { coordinator_.toggle(); });
    layout_->addWidget(recordButton_);
    // Ctrl+R while the panel's window has the focus.
    auto* shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_R), this);
    shortcut->setContext(Qt::WindowShortcut);
    // The shortcut clicks the button instead of calling the coordinator, so key and mouse take the
    // same path.
    connect(shortcut, &QShortcut::activated, recordButton_, &QPushButton::click);

    // 4. Annotation button.
    annotationButton_ = new QPushButton(this);
    annotationButton_->setObjectName(QStringLiteral("annotationButton"));
    annotationButton_->setMinimumHeight(32);
    // The drawing is looked up again at each click and may be null, in which case nothing happens.
    // The button's text and colour follow from isActiveChanged, not from this handler.
    connect(annotationButton_, &QPushButton::clicked, this, [this] {
        LiveDrawing* annotation = coordinator_.liveDrawing();
        if (!annotation)
            return;
        if (annotation->isActive())
            annotation->deactivate();
        else
            annotation->activate();
    });
    layout_->addWidget(annotationButton_);

    // 5. Editor button: the last recording in the editor, or the editor's library while a
    // recording runs or none was saved. Until an editor is given the button says it is
    // missing rather than offering a click that does nothing.
    //: Record tab: button that opens the video editor
    editorButton_ = new QPushButton(
        symbolIcon(QStringLiteral("slider.horizontal.below.rectangle"), PanelStyle::secondary(), 16), tr("Edit video"),
        this);
    editorButton_->setObjectName(QStringLiteral("editorButton"));
    editorButton_->setMinimumHeight(32);
    // An empty URL is not a local file, so the case where nothing was saved falls through to the
    // library without a test of its own. The same goes for a running recording, whose previous
    // output is not opened.
    connect(editorButton_, &QPushButton::clicked, this, [this] {
        if (!editor_)
            return;
        const QUrl url = coordinator_.lastOutputURL();
        if (url.isLocalFile() && !coordinator_.isRecording())
            editor_->edit(url.toLocalFile());
        else
            editor_->openLibrary();
    });
    // Starts with the button disabled until an editor is given. It has to come after the button is
    // created, since setEditor() changes the button.
    setEditor(nullptr);
    layout_->addWidget(editorButton_);

    // 6. Folder link: shows the last recording in the file manager.
    //: Record tab: link that shows the last recording in the file manager
    folderLink_ = new QPushButton(symbolIcon(QStringLiteral("folder"), PanelStyle::primary(), 14),
                                  tr("Open videos folder"), this);
    folderLink_->setObjectName(QStringLiteral("folderLink"));
    folderLink_->setFlat(true);
    folderLink_->setFont(PanelStyle::bodyFont());
    folderLink_->setCursor(Qt::PointingHandCursor);
    // Tests the same condition that refreshButtons() uses to show the link, so a click that
    // arrives after the state has changed does nothing.
    connect(folderLink_, &QPushButton::clicked, this, [this] {
        const QUrl url = coordinator_.lastOutputURL();
        if (url.isLocalFile() && !coordinator_.isRecording())
            workspace_.reveal(url.toLocalFile());
    });
    // The alignment keeps the link at its own width; without it the layout would stretch the
    // clickable area across the panel.
    layout_->addWidget(folderLink_, 0, Qt::AlignLeft);
    // The panel gives both tabs the taller one's height: the room left over goes below, so the
    // controls keep their places as the tabs switch.
    layout_->addStretch(1);

    // Every signal leads to the same full refresh, so no handler has to know which widgets depend
    // on which value. A new value shown by this tab needs its change signal connected here, or the
    // tab would go stale.
    connect(&coordinator_, &RecordingCoordinator::settingsChanged, this, &RecordTabView::refresh);
    connect(&recorder_.hotKeys(), &RecordingHotKeys::modeHotKeysChanged, this, &RecordTabView::refresh);
    connect(&recorder_.hotKeys(), &RecordingHotKeys::recordHotKeyChanged, this, &RecordTabView::refresh);
    connect(&coordinator_, &RecordingCoordinator::isRecordingChanged, this, &RecordTabView::refresh);
    connect(&coordinator_, &RecordingCoordinator::lastOutputURLChanged, this, &RecordTabView::refresh);
    connect(&coordinator_.access(), &RecordingAccess::inputMonitoringGrantedChanged, this, &RecordTabView::refresh);
    connect(&recorder_.devices(), &RecordingDevices::availableDisplaysChanged, this, &RecordTabView::refresh);
    connect(&recorder_.devices(), &RecordingDevices::availableWindowsChanged, this, &RecordTabView::refresh);
    // The drawing is looked up once for these connections, so it must be in place before the tab
    // is built for its changes to reach refresh().
    if (LiveDrawing* annotation = coordinator_.liveDrawing()) {
        connect(annotation, &LiveDrawing::isActiveChanged, this, &RecordTabView::refresh);
        connect(annotation, &LiveDrawing::hotKeyChanged, this, &RecordTabView::refresh);
    }
    // Comes last because it touches the widgets created above; it also sets their first texts and
    // decides which rows start out visible.
    refresh();
}

// Takes no ownership of the editor. Null is allowed and disables the button; the click handler
// tests for it as well.
void RecordTabView::setEditor(PreviewController* editor)
{
    editor_ = editor;
    editorButton_->setEnabled(editor != nullptr);
}

// Reads the whole state anew and can run any number of times with the same result. The editor
// button is left out, as its state depends on setEditor() alone.
void RecordTabView::refresh()
{
    inputBanner_->setVisible(!coordinator_.access().inputMonitoringGranted());
    syncStatusView();
    refreshTiles();
    refreshSourceRows();
    refreshButtons();
}

// Keeps the status line in existence exactly while a recording runs. A non-null statusView_ means
// it is already there, so repeated refreshes during one recording keep the same line and whatever
// state it holds.
void RecordTabView::syncStatusView()
{
    const bool recording = coordinator_.isRecording();
    if (recording && !statusView_) {
        // A new status line each recording, so its discard question starts off.
        statusView_ = new RecordingStatusView(coordinator_, this);
        // Inserting at the picker's index puts the line directly above it: the banner has index 0
        // and the picker 1, so the line takes 1 and the picker moves to 2. The picker is hidden
        // meanwhile, so the line appears in its place.
        layout_->insertWidget(layout_->indexOf(picker_), statusView_);
        // A child created after its parent has become visible stays hidden until it is shown.
        statusView_->show();
    } else if (!recording && statusView_) {
        // Deleting the widget also takes it out of the layout. The pointer has to be cleared,
        // since the next recording creates a new line when it finds null.
        delete statusView_;
        statusView_ = nullptr;
    }
}

// Rebuilds the tiles with the hot key set for each mode, or the mode's default where the map has
// no entry.
void RecordTabView::refreshTiles()
{
    std::vector<ModeTileItem> items;
    const auto& keys = recorder_.hotKeys().modeHotKeys();
    for (std::size_t i = 0; i < allCaptureModes.size(); ++i) {
        const CaptureMode mode = allCaptureModes[i];
        const auto key = keys.find(mode);
        items.push_back(
            {static_cast<int>(i), label(mode), systemImage(mode),
             key != keys.end() ? key->second.display : recorder_.hotKeys().defaultModeHotKey(mode).display});
    }
    picker_->setItems(items);
    const auto current = std::find(allCaptureModes.begin(), allCaptureModes.end(), coordinator_.settings().captureMode);
    // The distance from the start of the list is the tile's id: the third mode gives 2. A mode
    // missing from the list would give the list's size, which matches no tile.
    picker_->setSelection(static_cast<int>(current - allCaptureModes.begin()));
    picker_->setVisible(!coordinator_.isRecording());
}

// Fills the three source rows even when they are hidden, so a row is already up to date when its
// mode is chosen. The mode tests let at most one row show, and none while a recording runs.
void RecordTabView::refreshSourceRows()
{
    const bool recording = coordinator_.isRecording();
    const RecordingSettings& settings = coordinator_.settings();

    const QList<DisplayInfo> displays = recorder_.devices().availableDisplays();
    {
        // Clearing and refilling change the current index; the blocker keeps those steps from
        // reaching listeners as if they were choices. Its scope ends with the block, so later
        // choices are reported again.
        const QSignalBlocker block(displayPicker_);
        displayPicker_->clear();
        for (const DisplayInfo& display : displays)
            displayPicker_->addItem(display.label(), QVariant::fromValue(display.id));
        // A stored id that is not listed selects nothing.
        displayPicker_->setCurrentIndex(
            settings.displayID ? displayPicker_->findData(QVariant::fromValue(*settings.displayID)) : -1);
    }
    // With a single display there is nothing to choose, so the row appears from two displays on.
    displayRow_->setVisible(!recording && settings.captureMode == CaptureMode::display && displays.size() >= 2);

    // A region of 640.9 by 480.5 points reads 640×480. The first arg() fills %1 and the second %2,
    // so width comes before height.
    if (settings.regionRect) {
        // Whole points, the fraction dropped.
        //: Record tab: size of the chosen region in points, width × height
        regionText_->setText(tr("%1×%2")
                                 .arg(static_cast<qint64>(settings.regionRect->width()))
                                 .arg(static_cast<qint64>(settings.regionRect->height())));
        // Starts from the body font, so the size stays the same and only the family changes to the
        // system's fixed-width one. The style hint helps Qt pick a substitute if that family
        // cannot be matched.
        QFont mono = PanelStyle::bodyFont();
        mono.setStyleHint(QFont::Monospace);
        mono.setFamily(QFontDatabase::systemFont(QFontDatabase::FixedFont).family());
        regionText_->setFont(mono);
        setLabelColor(regionText_, PanelStyle::secondary());
    } else {
        //: Record tab: shown beside the region button while no region is chosen
        regionText_->setText(tr("none selected"));
        // One label serves both states, so each branch sets text, font and colour together;
        // anything left out here would keep the look of the region shown before.
        regionText_->setFont(PanelStyle::captionFont());
        setLabelColor(regionText_, PanelStyle::orange());
    }
    regionRow_->setVisible(!recording && settings.captureMode == CaptureMode::region);

    const QList<WindowInfo> windows = recorder_.devices().availableWindows();
    {
        const QSignalBlocker block(windowPicker_);
        windowPicker_->clear();
        for (const WindowInfo& window : windows)
            windowPicker_->addItem(window.app + QStringLiteral(" — ") + window.title, QVariant::fromValue(window.id));
        // The chosen window may have closed since it was stored. findData() then returns -1 and
        // the picker shows no selection, while the stored id stays unchanged.
        windowPicker_->setCurrentIndex(
            settings.windowID ? windowPicker_->findData(QVariant::fromValue(*settings.windowID)) : -1);
    }
    // The text and the picker take turns in the row. The refresh button stays in both cases, so an
    // empty list can be reloaded.
    noWindowsText_->setVisible(windows.isEmpty());
    windowPicker_->setVisible(!windows.isEmpty());
    windowRow_->setVisible(!recording && settings.captureMode == CaptureMode::window);
}

// Sets texts, icons and colours for both states on each call, since the same buttons serve before,
// during and after a recording.
void RecordTabView::refreshButtons()
{
    const bool recording = coordinator_.isRecording();
    if (recording) {
        recordButton_->setIcon(symbolIcon(QStringLiteral("stop.fill"), PanelStyle::primary(), 16));
        //: Record tab: record button while a recording runs
        recordButton_->setText(tr("Stop recording"));
    } else {
        recordButton_->setIcon(symbolIcon(QStringLiteral("record.circle"), PanelStyle::primary(), 16));
        //: Record tab: record button; the argument is the record hot key
        recordButton_->setText(tr("Start recording  %1").arg(recorder_.hotKeys().recordHotKey().display));
    }
    // The style sheet needs a whole number of pixels, so the cast drops any fraction of the font
    // size.
    recordButton_->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border-radius: 6px;"
                                                " font-size: %2px; }")
                                     .arg((recording ? PanelStyle::systemRed() : PanelStyle::accent()).name())
                                     .arg(static_cast<int>(PanelStyle::kTitle3Size)));

    // Without a drawing, active is false and the hot key text is empty; the button then shows its
    // plain label and is disabled below.
    LiveDrawing* annotation = coordinator_.liveDrawing();
    const bool active = annotation && annotation->isActive();
    annotationButton_->setIcon(
        symbolIcon(active ? QStringLiteral("pencil.tip.crop.circle.fill") : QStringLiteral("pencil.tip.crop.circle"),
                   PanelStyle::primary(), 16));
    //: Record tab: annotation button while annotation is on
    annotationButton_->setText(active ? tr("Turn annotation off")
                                      //: Record tab: annotation button; the argument is the annotation hot key
                                      : tr("Annotate  %1").arg(annotation ? annotation->hotKey().display : QString()));
    // The empty style sheet removes the active colours again; without it the button would keep
    // them after annotation is turned off.
    annotationButton_->setStyleSheet(
        active ? QStringLiteral("QPushButton { background: %1; color: white; }").arg(PanelStyle::panelActive().name())
               : QString());
    annotationButton_->setEnabled(annotation != nullptr);

    folderLink_->setVisible(!recording && coordinator_.lastOutputURL().isLocalFile());
}

// Works like the record tab with the screenshot coordinator as its one source of state, so the
// coordinator must outlive the view.
CaptureTabView::CaptureTabView(ScreenshotCoordinator& screenshot, QWidget* parent)
    : QWidget(parent), screenshot_(screenshot)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(ControlPanelView::kRowSpacing);

    picker_ = new ModeTilePicker(this);
    layout->addWidget(picker_);
    // The id is the tile's index in allScreenshotModes, as refresh() assigns it, and at() throws
    // on one outside the list. Choosing a mode stores it and does not start a capture.
    connect(picker_, &ModeTilePicker::tileClicked, this, [this](int id) {
        ScreenshotSettings settings = screenshot_.settings();
        settings.mode = allScreenshotModes.at(static_cast<std::size_t>(id));
        screenshot_.setSettings(settings);
    });

    captureButton_ = new QPushButton(symbolIcon(QStringLiteral("camera.viewfinder"), PanelStyle::primary(), 16),
                                     QString(), this);
    captureButton_->setObjectName(QStringLiteral("captureButton"));
    captureButton_->setMinimumHeight(32);
    // The disabled rule is needed because the plain QPushButton rule would otherwise colour the
    // button the same while a capture runs. HexArgb keeps the alpha of the faded colours, which
    // name() drops by default.
    captureButton_->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border-radius: 6px; }"
                                                 "QPushButton:disabled { background: %2; color: %3; }")
                                      .arg(PanelStyle::accent().name(),
                                           PanelStyle::withAlpha(PanelStyle::accent(), 0.4).name(QColor::HexArgb),
                                           PanelStyle::secondary().name(QColor::HexArgb)));
    connect(captureButton_, &QPushButton::clicked, this, [this] { screenshot_.beginCapture(); });
    layout->addWidget(captureButton_);

    trayButton_ = new QPushButton(symbolIcon(QStringLiteral("square.stack.3d.up"), PanelStyle::secondary(), 16),
                                  QString(), this);
    trayButton_->setObjectName(QStringLiteral("trayButton"));
    trayButton_->setMinimumHeight(32);
    // Without a tray (a coordinator nobody gave one) the button has nothing to open.
    trayButton_->setEnabled(static_cast<bool>(screenshot_.presentTray));
    // The enabled state above is set once, so presentTray must be given before this view is built
    // for the button to work. The click tests it again, so an empty one is not called.
    connect(trayButton_, &QPushButton::clicked, this, [this] {
        if (screenshot_.presentTray)
            screenshot_.presentTray();
    });
    layout->addWidget(trayButton_);

    //: Capture tab: link that shows the last screenshot in the file manager
    folderLink_ = new QPushButton(symbolIcon(QStringLiteral("folder"), PanelStyle::primary(), 14),
                                  tr("Open images folder"), this);
    folderLink_->setObjectName(QStringLiteral("folderLink"));
    folderLink_->setFlat(true);
    folderLink_->setFont(PanelStyle::bodyFont());
    folderLink_->setCursor(Qt::PointingHandCursor);
    // Asks for the URL at the time of the click, so the link leads to the latest screenshot.
    // Without a local file it does nothing.
    connect(folderLink_, &QPushButton::clicked, this, [this] {
        const QUrl url = screenshot_.lastOutputURL();
        if (url.isLocalFile())
            screenshot_.workspace().reveal(url.toLocalFile());
    });
    layout->addWidget(folderLink_, 0, Qt::AlignLeft);
    layout->addStretch(1); // as in the Record tab

    connect(&screenshot_, &ScreenshotCoordinator::settingsChanged, this, &CaptureTabView::refresh);
    connect(&screenshot_, &ScreenshotCoordinator::modeHotKeysChanged, this, &CaptureTabView::refresh);
    connect(&screenshot_, &ScreenshotCoordinator::captureHotKeyChanged, this, &CaptureTabView::refresh);
    connect(&screenshot_, &ScreenshotCoordinator::isCapturingChanged, this, &CaptureTabView::refresh);
    connect(&screenshot_, &ScreenshotCoordinator::trayCountChanged, this, &CaptureTabView::refresh);
    connect(&screenshot_, &ScreenshotCoordinator::lastOutputURLChanged, this, &CaptureTabView::refresh);
    refresh();
}

// Rewrites the tiles, the buttons and the folder link from the coordinator's current state,
// whichever signal called it. Tiles show the hot key set for the mode, or the default where none
// is set.
void CaptureTabView::refresh()
{
    std::vector<ModeTileItem> items;
    const auto& keys = screenshot_.modeHotKeys();
    for (std::size_t i = 0; i < allScreenshotModes.size(); ++i) {
        const ScreenshotMode mode = allScreenshotModes[i];
        const auto key = keys.find(mode);
        items.push_back({static_cast<int>(i), label(mode), systemImage(mode),
                         key != keys.end() ? key->second.display : screenshot_.defaultModeHotKey(mode).display});
    }
    picker_->setItems(items);
    const ScreenshotMode mode = screenshot_.settings().mode;
    const auto current = std::find(allScreenshotModes.begin(), allScreenshotModes.end(), mode);
    // As in the record tab, the position in the list is the tile's id: the first mode gives 0.
    picker_->setSelection(static_cast<int>(current - allScreenshotModes.begin()));

    const bool capturing = screenshot_.isCapturing();
    //: Capture tab: capture button while a capture runs
    captureButton_->setText(capturing ? tr("Capturing…")
                                      //: Capture tab: capture button; the argument is the capture hot key
                                      : tr("Take screenshot  %1").arg(screenshot_.captureHotKey().display));
    // A second capture cannot be started from this button while one runs; isCapturingChanged
    // brings the refresh that enables it again.
    captureButton_->setEnabled(!capturing);
    // There is no default case, so a mode added to the enum needs its own hint here; without one
    // the button would keep the tooltip of the mode chosen before.
    switch (mode) {
    case ScreenshotMode::fullScreen:
        //: Capture mode hint
        captureButton_->setToolTip(tr("Capture the display under the cursor right away"));
        break;
    case ScreenshotMode::region:
        //: Capture mode hint
        captureButton_->setToolTip(tr("Drag to select a region · Space switches to window · Esc cancels"));
        break;
    case ScreenshotMode::window:
        //: Capture mode hint
        captureButton_->setToolTip(tr("Hover a window and click · Space switches to region · Esc cancels"));
        break;
    }

    // The number appears from one shot on: 0 gives the plain label and 3 gives "Edit images (3)".
    const int count = screenshot_.trayCount();
    //: Capture tab: stitch-tray button
    trayButton_->setText(count <= 0 ? tr("Edit images")
                                    //: Capture tab: stitch-tray button with the number of shots in the tray
                                    : tr("Edit images (%1)").arg(count));

    // An empty URL is not a local file, so the link stays hidden until there is a saved screenshot
    // to show.
    folderLink_->setVisible(screenshot_.lastOutputURL().isLocalFile());
}

} // namespace vantrel

#include "moc_ModeTabViews.cpp"
