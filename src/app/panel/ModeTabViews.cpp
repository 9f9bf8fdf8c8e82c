#include "app/panel/ModeTabViews.h"

#include "app/panel/ControlPanelView.h"

#include "app/ModeTilePicker.h"
#include "app/PanelStyle.h"
#include "app/Symbols.h"
#include "capture/CaptureMode.h"
#include "recording/RecordingCoordinator.h"
#include "screenshots/ScreenshotCoordinator.h"
#include "screenshots/ScreenshotMode.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace vantrel {
namespace {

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

    connect(&coordinator_, &RecordingCoordinator::settingsChanged, this, &RecordTabView::refresh);
    connect(&coordinator_, &RecordingCoordinator::modeHotKeysChanged, this, &RecordTabView::refresh);
    refresh();
}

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
    connect(picker_, &ModeTilePicker::tileClicked, this, [this](int id) {
        ScreenshotSettings settings = screenshot_.settings();
        settings.mode = allScreenshotModes.at(static_cast<std::size_t>(id));
        screenshot_.setSettings(settings);
    });

    //: Capture tab: the capture button while screenshots are not part of this version
    const QString why = tr("Screenshots are not available in this version yet.");
    //: Capture tab: capture button
    captureButton_ = makeUnavailableButton(tr("Take screenshot"), QStringLiteral("camera"), why, this);
    layout->addWidget(captureButton_);
    layout->addWidget(makeNote(why, this));

    connect(&screenshot_, &ScreenshotCoordinator::settingsChanged, this, &CaptureTabView::refresh);
    connect(&screenshot_, &ScreenshotCoordinator::modeHotKeysChanged, this, &CaptureTabView::refresh);
    refresh();
}

void CaptureTabView::refresh()
{
    std::vector<ModeTileItem> items;
    const auto& keys = screenshot_.modeHotKeys();
    for (std::size_t i = 0; i < allScreenshotModes.size(); ++i) {
        const ScreenshotMode mode = allScreenshotModes[i];
        const auto key = keys.find(mode);
        items.push_back({static_cast<int>(i), label(mode), systemImage(mode),
                         key != keys.end() ? key->second.display : QString()});
    }
    picker_->setItems(items);
    const auto current = std::find(allScreenshotModes.begin(), allScreenshotModes.end(), screenshot_.settings().mode);
    picker_->setSelection(static_cast<int>(current - allScreenshotModes.begin()));
}

} // namespace vantrel
