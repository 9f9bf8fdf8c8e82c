#pragma once

#include "settings/SettingsContext.h"
#include "settings/SettingsRows.h"

#include <QPointer>

class QAbstractButton;
class QComboBox;
class QLabel;
class QShowEvent;
class QSlider;

namespace vantrel {

class MicLevelBar;
class SegmentedPicker;
struct RecordingSettings;

// The settings window's Record tab: what shapes a recording before it starts, in five
// sections: "Before recording" (countdown, the editor after recording), "Zoom to cursor"
// (zoom level, zoom-out delay), "Picture" (enlarged cursor, keystrokes), "Webcam" and
// "Audio" (source, microphone and its level).
//
// The tab owns no data. The countdown and the editor switch go through AppPreferences;
// every other control changes its one field of the recorder's settings through
// RecordingCoordinator::setSettings(), which stores the whole record at once. A control
// stores only when the user changes it (a pick, a click, every step of a slider drag or key
// press); values from the owners are put into the controls with their signals blocked, so
// showing the tab stores nothing, and a stored value no choice matches (a countdown of 7)
// stays as it is, with no item checked.
//
// The rows after the webcam switch show only while the webcam is on, the microphone rows
// only while the source takes the microphone, and the camera and microphone pickers only
// when there are two or more to choose from; hiding a row leaves its value stored. Each time
// the tab comes on screen it asks the coordinator for fresh camera and microphone lists,
// read without blocking the GUI thread.
//
// Object names for lookups: "countdownPicker", "openEditorSwitch", "zoomSlider",
// "zoomTitle", "zoomOutDelaySlider", "zoomOutDelayTitle", "cursorSwitch",
// "keystrokesSwitch", "webcamSwitch", "cameraPicker", "cornerPicker", "sizePicker",
// "shapePicker" (segments in the values' order), "mirrorSwitch",
// "audioSourcePicker", "microphonePicker", "micLevelBar"; sections "webcamSection" and
// "audioSection".
//
// Main thread only.
class SettingsRecordingTab final : public SettingsTabPage {
    Q_OBJECT
public:
    // Zoom levels are tenths: 1.0 to 3.5 by 0.1.
    static constexpr int kZoomTenthsMin = 10;
    static constexpr int kZoomTenthsMax = 35;
    // The zoom-out delay in milliseconds, 1 to 5 seconds: fine enough to count as continuous.
    static constexpr int kDelayMsMin = 1000;
    static constexpr int kDelayMsMax = 5000;

    // Shows the preference rows when `context.preferences` is set and the recorder's rows
    // when `context.coordinator` is set.
    explicit SettingsRecordingTab(const SettingsContext& context, QWidget* parent = nullptr);
    ~SettingsRecordingTab() override;

    // `value` with one fraction digit in the current locale: 1.5, 2.0, or 1,5 where the
    // locale has a decimal comma.
    static QString oneDecimal(double value);
    // The zoom row's title for a zoom factor: "Zoom level: 1.0× (auto zoom off)" at 1.0 or
    // below, else "Zoom level: " with the factor and "×".
    static QString zoomTitle(double factor);
    // The zoom-out row's title: "Auto zoom out after " with the delay and "s".
    static QString zoomOutDelayTitle(double seconds);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void buildBeforeRecording();
    void buildZoom();
    void buildPicture();
    struct SliderSpec {
        const char* name;
        const char* titleName; // the object name of the row's title
        int minimum;
        int maximum;
        int singleStep;
        int pageStep;
    };
    // A wide row of a slider that stores `apply` with its position at every step the user
    // makes: each step of a drag, a key press, a click on the groove.
    QSlider* addSliderRow(SettingsSection* section, const SliderSpec& spec, const QString& title, QLabel*& titleLabel,
                          void (*apply)(RecordingSettings&, int position));
    // The two sections whose rows come and go are made again when the set of rows changes.
    void rebuildWebcamSection();
    void rebuildAudioSection();
    void replaceSection(QPointer<SettingsSection>& slot, SettingsSection* section);

    // Puts the owners' values into the controls (signals blocked), remaking a section whose
    // rows changed.
    void refreshPreferences();
    void refreshSettings();
    void refreshCameraPicker();
    void refreshMicrophonePicker();
    void refreshLevel();

    // Stores `change` applied to the recorder's settings, unless it changes nothing.
    template <class Change> void edit(Change change);

    bool webcamRowsShown() const;
    bool cameraPickerShown() const;
    bool microphoneRowsShown() const;
    bool microphonePickerShown() const;

    SettingsContext context_;

    QComboBox* countdown_ = nullptr;
    QAbstractButton* openEditor_ = nullptr;

    QSlider* zoom_ = nullptr;
    QLabel* zoomTitle_ = nullptr;
    QSlider* delay_ = nullptr;
    QLabel* delayTitle_ = nullptr;

    QAbstractButton* cursor_ = nullptr;
    QAbstractButton* keystrokes_ = nullptr;

    QPointer<SettingsSection> webcamSection_;
    bool webcamRows_ = false;
    bool cameraRow_ = false;
    QAbstractButton* webcam_ = nullptr;
    QComboBox* camera_ = nullptr;
    QComboBox* corner_ = nullptr;
    SegmentedPicker* size_ = nullptr;
    SegmentedPicker* shape_ = nullptr;
    QAbstractButton* mirror_ = nullptr;

    QPointer<SettingsSection> audioSection_;
    bool microphoneRows_ = false;
    bool microphoneRow_ = false;
    QComboBox* source_ = nullptr;
    QComboBox* microphone_ = nullptr;
    MicLevelBar* level_ = nullptr;
};

} // namespace vantrel
