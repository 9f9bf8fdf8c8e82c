#pragma once

#include "screenshots/ImageFormat.h"
#include "settings/SettingsContext.h"
#include "settings/SettingsRows.h"

#include <QPointer>

class QComboBox;
class QLabel;
class QSlider;

namespace vantrel {

class SegmentedPicker;
struct ScreenshotSettings;

// The settings window's Capture tab: the delay before a screenshot (a preference), and the
// screenshot coordinator's stored settings: the pointer in the image, the image format with
// its quality, and the copy to the clipboard.
//
// The tab keeps nothing of its own. Each control writes through its owner the moment the user
// changes it (the coordinator stores its whole record); what the owners hold is put back into
// the controls whenever they report a change, so opening the tab writes nothing, and a stored
// delay or quality that no control offers stays stored until the user picks another.
//
// Object names for lookups: "delayPicker", "showsCursorSwitch", "formatPicker",
// "qualityRow" with its "qualitySlider", "copyToClipboardSwitch".
class SettingsCaptureTab final : public SettingsTabPage {
    Q_OBJECT
public:
    // Works with the context's preferences (the delay) and screenshot coordinator (the rest);
    // a row whose owner the context lacks is left out.
    explicit SettingsCaptureTab(const SettingsContext& context, QWidget* parent = nullptr);
    ~SettingsCaptureTab() override;

    // The quality row's title for these settings: the format's name, " quality: " and the
    // quality as a rounded percentage ("JPEG quality: 90%").
    static QString qualityLabel(const ScreenshotSettings& settings);
    // The quality slider's positions: 0.5 to 1.0 in steps of 0.05.
    static double qualityAt(int position);
    static int positionOf(double quality);

private:
    // A switch that stores `field` when the user flips it.
    SettingsSwitch* makeSwitch(bool ScreenshotSettings::*field);
    void buildBeforeCapture();
    void addDelayRow(SettingsSection* section);
    void buildImageFormat();
    void buildAfterCapture();
    // Put what the owners hold into the controls, without reporting it as a change.
    void showDelay();
    void showSettings();
    // Stores `settings` through the coordinator when it differs from what it holds.
    void store(const ScreenshotSettings& settings);
    void storeQuality(int position);

    SettingsContext context_;
    QComboBox* delay_ = nullptr;
    SettingsSwitch* showsCursor_ = nullptr;
    SegmentedPicker* format_ = nullptr;
    QWidget* qualityDivider_ = nullptr;
    QWidget* qualityRow_ = nullptr;
    QPointer<QLabel> qualityTitle_;
    QSlider* quality_ = nullptr;
    SettingsSwitch* copyToClipboard_ = nullptr;
};

} // namespace vantrel
