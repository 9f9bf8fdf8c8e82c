/*
 * Builds the control panel's two mode tabs as thin views over their coordinators: a click writes
 * to the coordinator, and the coordinator's change signals lead back to refresh(), which rereads
 * what the tab shows. Tiles are identified by their index in allCaptureModes or
 * allScreenshotModes, so the array order ties the tiles that refresh() makes to the mode that a
 * click stores. Each constructor makes its widgets first, then connects the signals and calls
 * refresh() once, because refresh() uses the widgets without null checks and the signals tell only
 * of later changes. The coordinators are held by reference and must outlive the views.
 */
#include "app/panel/ModeTabViews.h"

#include "app/panel/ControlPanelView.h"

#include "app/ModeTilePicker.h"
#include "app/PanelStyle.h"
#include "app/Symbols.h"
#include "capture/CaptureMode.h"
#include "recording/RecordingCoordinator.h"
#include "screenshots/ScreenshotCoordinator.h"
#include "screenshots/ScreenshotMode.h"
#include "screenshots/Workspace.h"

#include <QLabel>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace vantrel {
namespace {

// The button comes back disabled with no click handler connected, so `why` in the tooltip is what
// explains its state. `parent` owns it.
QPushButton* makeUnavailableButton(const QString& title, const QString& symbol, const QString& why,
                                   QWidget* parent)
{
    auto* button = new QPushButton(symbolIcon(symbol, PanelStyle::secondary(), 16), title, parent);
    button->setEnabled(false);
    button->setMinimumHeight(32);
    button->setToolTip(why);
    return button;
}

QLabel* makeNote(const QString& text, QWidget* parent)
{
    auto* note = new QLabel(text, parent);
    note->setWordWrap(true);
    note->setFont(PanelStyle::captionFont());
    // QLabel takes its text colour from the WindowText role, so changing that role in a copy of
    // the palette leaves the label's other colours as they were.
    QPalette p = note->palette();
    p.setColor(QPalette::WindowText, PanelStyle::secondary());
    note->setPalette(p);
    return note;
}

} // namespace

RecordTabView::RecordTabView(RecordingCoordinator& coordinator, QWidget* parent)
    : QWidget(parent), coordinator_(coordinator)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(ControlPanelView::kRowSpacing);

    picker_ = new ModeTilePicker(this);
    layout->addWidget(picker_);
    // The settings are copied, changed in one field and written back whole, so the other recording
    // settings keep their values. at() throws for an id outside the array, where [] would read
    // past its end. The picker is not touched here: refresh() renews its selection when
    // settingsChanged arrives.
    connect(picker_, &ModeTilePicker::tileClicked, this, [this](int id) {
        RecordingSettings settings = coordinator_.settings();
        settings.captureMode = allCaptureModes.at(static_cast<std::size_t>(id));
        coordinator_.setSettings(settings);
    });

    //: Record tab: the record button while recording is not part of this version
    const QString why = tr("Recording is not available in this version yet.");
    //: Record tab: record button
    recordButton_ = makeUnavailableButton(tr("Start recording"), QStringLiteral("record.circle"), why, this);
    layout->addWidget(recordButton_);
    layout->addWidget(makeNote(why, this));

    // Hot keys need their own connection because the tiles show them, and a changed key need not
    // come with changed settings.
    connect(&coordinator_, &RecordingCoordinator::settingsChanged, this, &RecordTabView::refresh);
    connect(&coordinator_, &RecordingCoordinator::modeHotKeysChanged, this, &RecordTabView::refresh);
    refresh();
}

// Rebuilds the whole tile list from the coordinator, so it can run after any change without
// knowing which one it was. A mode without an entry in the hot-key map gets an empty key text; the
// capture tab shows the default key instead.
void RecordTabView::refresh()
{
    std::vector<ModeTileItem> items;
    const auto& keys = coordinator_.modeHotKeys();
    for (std::size_t i = 0; i < allCaptureModes.size(); ++i) {
        const CaptureMode mode = allCaptureModes[i];
        const auto key = keys.find(mode);
        items.push_back({static_cast<int>(i), label(mode), systemImage(mode),
                         key != keys.end() ? key->second.display : QString()});
    }
    picker_->setItems(items);
    // The position in the array is the tile id: when the stored mode is the third entry, the
    // difference below is 2, the id that the loop gave to that tile. The selection comes after
    // setItems() so that it refers to the new tiles.
    const auto current = std::find(allCaptureModes.begin(), allCaptureModes.end(), coordinator_.settings().captureMode);
    picker_->setSelection(static_cast<int>(current - allCaptureModes.begin()));
}

CaptureTabView::CaptureTabView(ScreenshotCoordinator& screenshot, QWidget* parent)
    : QWidget(parent), screenshot_(screenshot)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(ControlPanelView::kRowSpacing);

    picker_ = new ModeTilePicker(this);
    layout->addWidget(picker_);
    // Works like the record tab's handler: only `mode` changes in the copy, and the tile's id must
    // be an index into allScreenshotModes.
    connect(picker_, &ModeTilePicker::tileClicked, this, [this](int id) {
        ScreenshotSettings settings = screenshot_.settings();
        settings.mode = allScreenshotModes.at(static_cast<std::size_t>(id));
        screenshot_.setSettings(settings);
    });

    // The text stays empty here because refresh() sets it, from the capturing state and the
    // current hot key.
    captureButton_ = new QPushButton(symbolIcon(QStringLiteral("camera.viewfinder"), PanelStyle::primary(), 16),
                                     QString(), this);
    captureButton_->setObjectName(QStringLiteral("captureButton"));
    captureButton_->setMinimumHeight(32);
    // The accent goes in as plain #RRGGBB, while the two disabled colours use HexArgb, since
    // name() without it would drop the alpha and the faded accent would come out solid. The
    // disabled rule takes effect while refresh() keeps the button off during a capture.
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
    // The stitch tray is not part of this version: the button says so.
    trayButton_->setEnabled(false);
    //: Capture tab: tooltip of the stitch-tray button while the stitch window does not exist yet
    trayButton_->setToolTip(tr("The stitch window is not available in this version yet."));
    layout->addWidget(trayButton_);

    //: Capture tab: link that shows the last screenshot in the file manager
    folderLink_ = new QPushButton(symbolIcon(QStringLiteral("folder"), PanelStyle::primary(), 14),
                                  tr("Open images folder"), this);
    folderLink_->setObjectName(QStringLiteral("folderLink"));
    folderLink_->setFlat(true);
    folderLink_->setFont(PanelStyle::bodyFont());
    folderLink_->setCursor(Qt::PointingHandCursor);
    // The URL is read at the time of the click, not captured when the link is made, so the link
    // leads to the latest screenshot. An empty or remote URL is not a local file and does nothing.
    connect(folderLink_, &QPushButton::clicked, this, [this] {
        const QUrl url = screenshot_.lastOutputURL();
        if (url.isLocalFile())
            screenshot_.workspace().reveal(url.toLocalFile());
    });
    layout->addWidget(folderLink_, 0, Qt::AlignLeft);

    // Each of these signals stands for something that refresh() reads: the mode, the tile keys,
    // the key in the button text, the capturing state, the tray count and the link's target. A new
    // value shown by refresh() needs its own connection here, or it goes stale.
    connect(&screenshot_, &ScreenshotCoordinator::settingsChanged, this, &CaptureTabView::refresh);
    connect(&screenshot_, &ScreenshotCoordinator::modeHotKeysChanged, this, &CaptureTabView::refresh);
    connect(&screenshot_, &ScreenshotCoordinator::captureHotKeyChanged, this, &CaptureTabView::refresh);
    connect(&screenshot_, &ScreenshotCoordinator::isCapturingChanged, this, &CaptureTabView::refresh);
    connect(&screenshot_, &ScreenshotCoordinator::trayCountChanged, this, &CaptureTabView::refresh);
    connect(&screenshot_, &ScreenshotCoordinator::lastOutputURLChanged, this, &CaptureTabView::refresh);
    refresh();
}

// Brings every changing part of the tab up to date in one pass: tiles, selection, capture button,
// tray text and folder link. It only reads from the coordinator, so it does not set off another
// change.
void CaptureTabView::refresh()
{
    std::vector<ModeTileItem> items;
    const auto& keys = screenshot_.modeHotKeys();
    for (std::size_t i = 0; i < allScreenshotModes.size(); ++i) {
        const ScreenshotMode mode = allScreenshotModes[i];
        // The map is searched with find(), and a mode without an entry shows its default hot key
        // rather than none.
        const auto key = keys.find(mode);
        items.push_back({static_cast<int>(i), label(mode), systemImage(mode),
                         key != keys.end() ? key->second.display : screenshot_.defaultModeHotKey(mode).display});
    }
    picker_->setItems(items);
    const ScreenshotMode mode = screenshot_.settings().mode;
    const auto current = std::find(allScreenshotModes.begin(), allScreenshotModes.end(), mode);
    picker_->setSelection(static_cast<int>(current - allScreenshotModes.begin()));

    const bool capturing = screenshot_.isCapturing();
    //: Capture tab: capture button while a capture runs
    captureButton_->setText(capturing ? tr("Capturing…")
                                      //: Capture tab: capture button; the argument is the capture hot key
                                      : tr("Take screenshot  %1").arg(screenshot_.captureHotKey().display));
    // Turned off for the length of a capture, so a second click cannot call beginCapture() again;
    // isCapturingChanged brings refresh() back to turn it on.
    captureButton_->setEnabled(!capturing);
    // The tooltip follows the selected mode. There is no default case, so a new ScreenshotMode
    // needs a case here, or the button keeps the hint of the mode chosen before.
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

    // Zero gives the plain text and 3 gives "Edit images (3)". Only the text changes with the
    // count; the button stays disabled as the constructor left it.
    const int count = screenshot_.trayCount();
    //: Capture tab: stitch-tray button
    trayButton_->setText(count <= 0 ? tr("Edit images")
                                    //: Capture tab: stitch-tray button with the number of shots in the tray
                                    : tr("Edit images (%1)").arg(count));

    // Hidden until there is a local file to show, the same test that the click handler makes.
    folderLink_->setVisible(screenshot_.lastOutputURL().isLocalFile());
}

} // namespace vantrel
