/*
 * Builds the page of recording options and keeps its controls in step with two owners, the app
 * preferences and the recorder's settings. User input runs one way: a control's signal calls a
 * preference setter or edit(), which copies the settings, changes one field and hands the copy to
 * the coordinator. Values come back through the owners' change signals to refreshPreferences() and
 * refreshSettings(), which write them into the controls. The webcam and audio sections have rows
 * that come and go, so they are built anew and swapped in place, and flags remember which rows the
 * present sections hold. The zoom, picture, webcam and audio sections must exist before
 * refreshSettings() runs, because it uses several of their controls unchecked.
 */
#include "settings/SettingsRecordingTab.h"

#include "app/AppPreferences.h"
#include "capture/WebcamCorner.h"
#include "capture/WebcamShape.h"
#include "capture/WebcamSize.h"
#include "media/AudioSource.h"
#include "recording/MicLevelBar.h"
#include "recording/RecordingCoordinator.h"
#include "recording/RecordingDevices.h"
#include "recording/settings/RecordingSettings.h"
#include "settings/SettingsControls.h"

#include <QApplication>
#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QLocale>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace vantrel {
namespace {

constexpr int kCornerWidth = 140;
constexpr int kDeviceWidth = 190; // the camera, source and microphone pickers
// The least width of a segmented picker; makeSegments() goes beyond it for long labels.
constexpr int kSegmentsWidth = 200;

// One segment per value, labelled as the value.
template <class E, std::size_t N> SegmentedPicker* makeSegments(const std::array<E, N>& values, QWidget* parent)
{
    // Titles keep the array's order, so a picked segment's index is also the index of its value in
    // the same array.
    QStringList titles;
    for (const E value : values)
        titles.append(label(value));
    auto* picker = new SegmentedPicker(titles, kSegmentsWidth, parent);
    // Wider than the pickers' width where a label would not fit ("Rounded rectangle").
    picker->setFixedWidth(std::max(kSegmentsWidth, picker->sizeHint().width()));
    return picker;
}

// The device pickers list their devices' names as given, tagged with their ids.
template <class Info> void fillDevices(QComboBox* picker, const QList<Info>& devices)
{
    // Clearing the list and adding the first item both move the current index, and that must not
    // be announced as a change. The refill also loses the earlier selection, so refreshSettings()
    // has to run afterwards to select the stored device again.
    const QSignalBlocker blocker(picker);
    picker->clear();
    for (const Info& device : devices)
        picker->addItem(device.name, device.id);
}

// Turns an optional device id into the form the pickers' item data has. No id becomes an invalid
// QVariant, which is not the same as an empty string and so matches no item tagged with a string
// id.
QVariant idData(const std::optional<QString>& id)
{
    return id ? QVariant(*id) : QVariant();
}

} // namespace

// Builds two independent halves. The preference rows need the preferences; the recorder's rows
// need both the coordinator and the device lists, and without either of them the constructor stops
// before those rows and their connections are made. The slots that use these objects unchecked
// rely on that.
SettingsRecordingTab::SettingsRecordingTab(const SettingsContext& context, QWidget* parent)
    : SettingsTabPage(parent), context_(context)
{
    setObjectName(QStringLiteral("settingsRecordingTab"));

    if (AppPreferences* prefs = context_.preferences) {
        buildBeforeRecording();
        connect(prefs, &AppPreferences::countdownSecondsChanged, this, &SettingsRecordingTab::refreshPreferences);
        connect(prefs, &AppPreferences::openEditorAfterRecordingChanged, this,
                &SettingsRecordingTab::refreshPreferences);
        // The controls start without the stored values, so they are filled once by hand; later
        // fills come from the two signals.
        refreshPreferences();
    }

    RecordingCoordinator* coordinator = context_.coordinator;
    RecordingDevices* devices = context_.recordingDevices;
    if (!coordinator || !devices)
        return;
    // The order of these four calls is the order of the sections on the page, since each one
    // appends below the last.
    buildZoom();
    buildPicture();
    rebuildWebcamSection();
    rebuildAudioSection();
    connect(coordinator, &RecordingCoordinator::settingsChanged, this, &SettingsRecordingTab::refreshSettings);
    // The list is refilled first and the stored camera selected second, because filling drops the
    // selection. refreshSettings() also adds or removes the picker's row when the number of
    // cameras crosses two.
    connect(devices, &RecordingDevices::availableCamerasChanged, this, [this] {
        refreshCameraPicker();
        refreshSettings();
    });
    connect(devices, &RecordingDevices::availableMicrophonesChanged, this, [this] {
        refreshMicrophonePicker();
        refreshSettings();
    });
    // The level bar depends on three things, the level, recording and pause, and any of them
    // changing redraws it from all three.
    connect(coordinator, &RecordingCoordinator::micLevelChanged, this, &SettingsRecordingTab::refreshLevel);
    connect(coordinator, &RecordingCoordinator::isRecordingChanged, this, &SettingsRecordingTab::refreshLevel);
    connect(coordinator, &RecordingCoordinator::isPausedChanged, this, &SettingsRecordingTab::refreshLevel);
    // Comes last: it reads controls made by all the build steps above and puts the stored values
    // into them.
    refreshSettings();
}

SettingsRecordingTab::~SettingsRecordingTab() = default;

QString SettingsRecordingTab::oneDecimal(double value)
{
    return QLocale().toString(value, 'f', 1);
}

QString SettingsRecordingTab::zoomTitle(double factor)
{
    // Any factor at or below 1 reads as 1.0, so a stored 0.8 is not shown as a zoom level of its
    // own.
    if (factor <= 1.0)
        //: Settings, Record tab: title of the zoom slider at its lowest level
        return tr("Zoom level: %1× (auto zoom off)").arg(oneDecimal(1.0));
    //: Settings, Record tab: title of the zoom slider; %1 is the zoom factor with one decimal
    return tr("Zoom level: %1×").arg(oneDecimal(factor));
}

QString SettingsRecordingTab::zoomOutDelayTitle(double seconds)
{
    //: Settings, Record tab: title of the zoom-out delay slider; %1 is seconds with one decimal
    return tr("Auto zoom out after %1s").arg(oneDecimal(seconds));
}

// The pickers are not filled here. New lists reach them through the device signals connected in
// the constructor, so the same two objects are required as there.
void SettingsRecordingTab::showEvent(QShowEvent* event)
{
    SettingsTabPage::showEvent(event);
    // The camera and microphone rows show the devices there are each time the tab is seen.
    if (context_.coordinator && context_.recordingDevices)
        context_.recordingDevices->refreshInputDevicesInBackground();
}

void SettingsRecordingTab::buildBeforeRecording()
{
    //: Settings, Record tab: section heading
    auto* section = new SettingsSection(tr("Before recording"), QString(), this);

    countdown_ = makeDelayPicker(this);
    // QComboBox sends activated for a user's choice and not for an index set by code, so
    // refreshPreferences() cannot loop back into the setter. It is also sent when the current item
    // is picked again, which the comparison filters out.
    connect(countdown_, &QComboBox::activated, this, [this](int index) {
        const int seconds = delayAt(countdown_, index);
        if (seconds != context_.preferences->countdownSeconds())
            context_.preferences->setCountdownSeconds(seconds);
    });
    section->addRow(controlRow(
        //: Settings, Record tab: row title
        tr("Countdown before recording"),
        //: Settings, Record tab: subtitle of the countdown row
        tr("Enough time to arrange your windows before the first frame is recorded."), countdown_, "countdownPicker"));
    section->addDivider();

    openEditor_ = new SettingsSwitch(this);
    // clicked comes from the user's action, while setting the checked state from code sends
    // toggled only; listening to clicked keeps refreshes from storing.
    connect(openEditor_, &QAbstractButton::clicked, this,
            [this](bool on) { context_.preferences->setOpenEditorAfterRecording(on); });
    section->addRow(controlRow(
        //: Settings, Record tab: row title
        tr("Open the editor after recording stops"),
        //: Settings, Record tab: subtitle of the editor row
        tr("Turn off if you only want the file saved to the folder."), openEditor_, "openEditorSwitch"));
    addSection(section);
}

void SettingsRecordingTab::buildZoom()
{
    auto* section = new SettingsSection(
        //: Settings, Record tab: section heading
        tr("Zoom to cursor"),
        //: Zoom section footnote
        tr("Level %1× turns auto-zoom off — the frame stays put when you click.").arg(oneDecimal(1.0)), this);

    const ZoomConfig& zoom = context_.coordinator->settings().zoom;
    // QSlider works in whole numbers, so the factor is held in tenths: position 15 stores 1.5. An
    // arrow key moves by 0.1 and a page step by 0.5.
    zoom_ = addSliderRow(section, {"zoomSlider", "zoomTitle", kZoomTenthsMin, kZoomTenthsMax, 1, 5},
                         zoomTitle(zoom.zoomFactor), zoomTitle_,
                         [](RecordingSettings& s, int tenths) { s.zoom.zoomFactor = tenths / 10.0; });
    section->addDivider();
    // Here the position is milliseconds and the setting is seconds: position 2500 stores 2.5. An
    // arrow key moves by 0.1 s and a page step by half a second.
    delay_ = addSliderRow(section, {"zoomOutDelaySlider", "zoomOutDelayTitle", kDelayMsMin, kDelayMsMax, 100, 500},
                          zoomOutDelayTitle(zoom.inactivityTimeout), delayTitle_,
                          [](RecordingSettings& s, int ms) { s.zoom.inactivityTimeout = ms / 1000.0; });
    addSection(section);
}

// Makes one slider row and wires it to a field of the settings. `apply` is a plain function
// pointer, so the lambdas passed in cannot capture anything and get the position as an argument.
// `titleLabel` is filled for the caller, who keeps it so that refreshSettings() can rewrite the
// title as the value moves.
QSlider* SettingsRecordingTab::addSliderRow(SettingsSection* section, const SliderSpec& spec, const QString& title,
                                            QLabel*& titleLabel, void (*apply)(RecordingSettings&, int position))
{
    auto* slider = new QSlider(Qt::Horizontal, section);
    slider->setObjectName(QLatin1String(spec.name));
    slider->setRange(spec.minimum, spec.maximum);
    slider->setSingleStep(spec.singleStep);
    slider->setPageStep(spec.pageStep);
    auto* row = new SettingsWideRow(title, QString(), slider, section);
    titleLabel = rowTitleLabel(row, title);
    if (titleLabel)
        titleLabel->setObjectName(QLatin1String(spec.titleName));
    // Inside actionTriggered the slider's value has not followed yet: its position has.
    const auto store = [this, slider, apply] {
        const int position = slider->sliderPosition();
        edit([apply, position](RecordingSettings& s) { apply(s, position); });
    };
    // sliderMoved covers dragging and actionTriggered covers keys, the wheel and clicks on the
    // groove. One drag step can arrive through both; the second call finds the settings already
    // equal and edit() stores nothing. valueChanged is left alone because setting the value from
    // code would send it too.
    connect(slider, &QSlider::sliderMoved, this, store);
    connect(slider, &QSlider::actionTriggered, this, store);
    section->addRow(row);
    return slider;
}

void SettingsRecordingTab::buildPicture()
{
    //: Settings, Record tab: section heading
    auto* section = new SettingsSection(tr("Picture"), QString(), this);

    cursor_ = new SettingsSwitch(this);
    // The ripple is drawn only with the cursor, so this one switch turns both on and off;
    // the ripple's own field keeps its stored value.
    connect(cursor_, &QAbstractButton::clicked, this,
            [this](bool on) { edit([on](RecordingSettings& s) { s.compositor.cursorEnabled = on; }); });
    section->addRow(controlRow(
        //: Settings, Record tab: row title
        tr("Enlarged cursor with click ripple"),
        //: Settings, Record tab: subtitle of the cursor row
        tr("Redraws the cursor larger and flashes on every click."), cursor_, "cursorSwitch"));
    section->addDivider();

    keystrokes_ = new SettingsSwitch(this);
    // Like the other recorder switches, this changes a single field on a fresh copy of the
    // settings, so the remaining fields keep what they hold at the moment of the click.
    connect(keystrokes_, &QAbstractButton::clicked, this,
            [this](bool on) { edit([on](RecordingSettings& s) { s.compositor.keystrokesEnabled = on; }); });
    section->addRow(controlRow(
        //: Settings, Record tab: row title
        tr("Show keystrokes"),
        //: Settings, Record tab: subtitle of the keystrokes row
        tr("Draws Ctrl+C, Ctrl+Shift+S… bubbles at the bottom of the video. Needs Input Monitoring permission."),
        keystrokes_, "keystrokesSwitch"));
    addSection(section);
}

// Makes the whole webcam section from the current settings and camera list, then swaps it for the
// old one. The new controls carry no stored values except for their choices, so refreshSettings()
// must follow, as it does in the constructor and when it makes this call itself.
void SettingsRecordingTab::rebuildWebcamSection()
{
    // Records which rows this build contains; refreshSettings() compares these flags with the
    // wanted rows to decide whether to build again.
    webcamRows_ = webcamRowsShown();
    cameraRow_ = webcamRows_ && cameraPickerShown();
    // These controls may not be made this time. Null marks a missing row for refreshSettings(),
    // which would otherwise reach into a section about to be deleted. The webcam switch needs no
    // reset because it is made on every build.
    camera_ = nullptr;
    corner_ = nullptr;
    size_ = nullptr;
    shape_ = nullptr;
    mirror_ = nullptr;

    //: Settings, Record tab: section heading
    auto* section = new SettingsSection(tr("Webcam"), QString(), this);
    section->setObjectName(QStringLiteral("webcamSection"));

    // This row is outside the condition below, so the webcam can be turned back on after the other
    // rows have gone.
    webcam_ = new SettingsSwitch(section);
    connect(webcam_, &QAbstractButton::clicked, this,
            [this](bool on) { edit([on](RecordingSettings& s) { s.compositor.cameraEnabled = on; }); });
    section->addRow(controlRow(
        //: Settings, Record tab: row title
        tr("Webcam overlay"),
        //: Settings, Record tab: subtitle of the webcam row
        tr("Puts the camera picture in a corner of the video."), webcam_, "webcamSwitch"));

    if (webcamRows_) {
        if (cameraRow_) {
            camera_ = makeMenuPicker(kDeviceWidth, section);
            // The id comes from the picked item's data rather than its name, since two cameras may
            // share a name.
            connect(camera_, &QComboBox::activated, this, [this](int index) {
                const QString id = camera_->itemData(index).toString();
                edit([id](RecordingSettings& s) { s.cameraDeviceID = id; });
            });
            section->addDivider();
            //: Settings, Record tab: row title
            section->addRow(controlRow(tr("Camera"), QString(), camera_, "cameraPicker"));
            // Fills the new picker from the list already known, without waiting for the next
            // change of devices.
            refreshCameraPicker();
        }

        corner_ = makeMenuPicker(kCornerWidth, section);
        // Each item carries its corner as a number, so both storing and selecting go by value and
        // do not depend on the order of the items.
        for (const WebcamCorner corner : allWebcamCorners)
            corner_->addItem(label(corner), static_cast<int>(corner));
        connect(corner_, &QComboBox::activated, this, [this](int index) {
            const auto corner = static_cast<WebcamCorner>(corner_->itemData(index).toInt());
            edit([corner](RecordingSettings& s) { s.compositor.cameraCorner = corner; });
        });
        section->addDivider();
        //: Settings, Record tab: row title
        section->addRow(controlRow(tr("Corner"), QString(), corner_, "cornerPicker"));

        size_ = makeSegments(allWebcamSizes, section);
        // The segment index is turned back into a value through the same array that gave the
        // titles. choiceAt() returns a pointer, and nothing is stored when it is null.
        connect(size_, &SegmentedPicker::picked, this, [this](int index) {
            if (const WebcamSize* size = choiceAt(allWebcamSizes, index))
                edit([size = *size](RecordingSettings& s) { s.compositor.cameraSize = size; });
        });
        section->addDivider();
        //: Settings, Record tab: row title
        section->addRow(controlRow(tr("Size"), QString(), size_, "sizePicker"));

        shape_ = makeSegments(allWebcamShapes, section);
        connect(shape_, &SegmentedPicker::picked, this, [this](int index) {
            if (const WebcamShape* shape = choiceAt(allWebcamShapes, index))
                edit([shape = *shape](RecordingSettings& s) { s.compositor.cameraShape = shape; });
        });
        section->addDivider();
        //: Settings, Record tab: row title
        section->addRow(controlRow(tr("Shape"), QString(), shape_, "shapePicker"));

        mirror_ = new SettingsSwitch(section);
        connect(mirror_, &QAbstractButton::clicked, this,
                [this](bool on) { edit([on](RecordingSettings& s) { s.compositor.cameraMirrored = on; }); });
        section->addDivider();
        section->addRow(controlRow(
            //: Settings, Record tab: row title
            tr("Mirror"),
            //: Settings, Record tab: subtitle of the mirror row
            tr("Shows you the way a mirror does, like a selfie."), mirror_, "mirrorSwitch"));
    }
    // Comes after all rows are in, because replaceSection() looks among the new section's children
    // for the control that takes over the focus.
    replaceSection(webcamSection_, section);
}

// The counterpart of rebuildWebcamSection() for the audio rows, with the same need for
// refreshSettings() afterwards. Two conditions are nested: a source that takes the microphone
// brings the level row, and a choice of microphones adds the picker above it.
void SettingsRecordingTab::rebuildAudioSection()
{
    microphoneRows_ = microphoneRowsShown();
    microphoneRow_ = microphoneRows_ && microphonePickerShown();
    // Null tells refreshMicrophonePicker(), refreshLevel() and refreshSettings() that the row is
    // absent in this build.
    microphone_ = nullptr;
    level_ = nullptr;

    //: Settings, Record tab: section heading
    auto* section = new SettingsSection(tr("Audio"), QString(), this);
    section->setObjectName(QStringLiteral("audioSection"));

    // The source picker is in every build, which is why refreshSettings() uses it without a null
    // check.
    source_ = makeMenuPicker(kDeviceWidth, section);
    for (const AudioSource source : allAudioSources)
        source_->addItem(label(source), static_cast<int>(source));
    connect(source_, &QComboBox::activated, this, [this](int index) {
        const auto source = static_cast<AudioSource>(source_->itemData(index).toInt());
        edit([source](RecordingSettings& s) { s.audioSource = source; });
    });
    //: Settings, Record tab: row title
    section->addRow(controlRow(tr("Source"), QString(), source_, "audioSourcePicker"));

    if (microphoneRows_) {
        if (microphoneRow_) {
            microphone_ = makeMenuPicker(kDeviceWidth, section);
            connect(microphone_, &QComboBox::activated, this, [this](int index) {
                const QString id = microphone_->itemData(index).toString();
                edit([id](RecordingSettings& s) { s.microphoneDeviceID = id; });
            });
            section->addDivider();
            //: Settings, Record tab: row title
            section->addRow(controlRow(tr("Microphone"), QString(), microphone_, "microphonePicker"));
            refreshMicrophonePicker();
        }

        // Depends on the source alone, so a single microphone gets a level bar although it gets no
        // picker.
        level_ = new MicLevelBar(section);
        level_->setObjectName(QStringLiteral("micLevelBar"));
        section->addDivider();
        section->addRow(new SettingsWideRow(
            //: Settings, Record tab: row title
            tr("Microphone level"),
            //: Settings, Record tab: subtitle of the microphone level row
            tr("Shown while recording."), level_, section));
        // A section rebuilt in the middle of a recording shows the current level and state at once
        // instead of waiting for the next level signal.
        refreshLevel();
    }
    replaceSection(audioSection_, section);
}

// Puts `section` where the slot's old section was and makes the slot point to it. An empty slot
// means the first build, and the section is appended; later builds take the old place in the
// column, so the order of sections holds.
void SettingsRecordingTab::replaceSection(QPointer<SettingsSection>& slot, SettingsSection* section)
{
    SettingsSection* old = slot;
    slot = section;
    if (!old) {
        addSection(section);
        return;
    }
    // The control the user just used may be in the old section: its successor takes the
    // keyboard focus over, and the old section goes once the event that changed it is done.
    QString focused;
    // Has to be read before the old section is hidden, as hiding a widget takes the focus away
    // from it. The object name is what links the old control to its successor.
    if (QWidget* focus = QApplication::focusWidget(); focus && old->isAncestorOf(focus))
        focused = focus->objectName();
    // The layout hands back the old section's item: it is ours to delete.
    delete column_->replaceWidget(old, section);
    // Deletion waits for the event loop, and until then the old section is still a child of the
    // page but outside its layout; hidden, it does not show over the new one.
    old->hide();
    old->deleteLater();
    if (!focused.isEmpty()) {
        // A control whose row is gone from the new section has no successor, and then the focus is
        // not handed on.
        if (auto* successor = section->findChild<QWidget*>(focused))
            successor->setFocus();
    }
}

// Needs the preferences and their two controls; the constructor calls and connects it only when
// the preferences are set. Either signal rewrites both controls.
void SettingsRecordingTab::refreshPreferences()
{
    const AppPreferences* prefs = context_.preferences;
    showDelay(countdown_, prefs->countdownSeconds());
    putChecked(openEditor_, prefs->openEditorAfterRecording());
}

void SettingsRecordingTab::refreshSettings()
{
    // Remaking comes before any value is written, so the values below land in the new controls.
    // The camera picker counts only while the webcam rows show: with the webcam off and two
    // cameras, cameraPickerShown() is true but cameraRow_ is false, and comparing them regardless
    // would rebuild the section at every refresh.
    if (webcamRowsShown() != webcamRows_ || (webcamRows_ && cameraPickerShown() != cameraRow_))
        rebuildWebcamSection();
    if (microphoneRowsShown() != microphoneRows_ || (microphoneRows_ && microphonePickerShown() != microphoneRow_))
        rebuildAudioSection();

    const RecordingSettings& settings = context_.coordinator->settings();
    // A slider the user holds follows the pointer, not the stored value.
    if (!zoom_->isSliderDown()) {
        const QSignalBlocker blocker(zoom_);
        // Rounds to the nearest tenth, as a product such as 1.5 * 10 may miss the whole number
        // slightly in floating point and a plain cast would cut it down. The slider limits itself
        // to its range, so a stored 4.0 becomes position 40 and shows at 35, while the setting and
        // the title keep 4.0.
        zoom_->setValue(static_cast<int>(std::lround(settings.zoom.zoomFactor * 10)));
    }
    if (!delay_->isSliderDown()) {
        const QSignalBlocker blocker(delay_);
        delay_->setValue(static_cast<int>(std::lround(settings.zoom.inactivityTimeout * 1000)));
    }
    // Titles are made from the stored values and are updated even while a slider is held, so the
    // number follows the drag as each step is stored.
    const QString zoomText = zoomTitle(settings.zoom.zoomFactor);
    const QString delayText = zoomOutDelayTitle(settings.zoom.inactivityTimeout);
    if (zoomTitle_)
        zoomTitle_->setText(zoomText);
    if (delayTitle_)
        delayTitle_->setText(delayText);
    // The visible title is a separate label, so the slider itself is given the same text for
    // screen readers.
    zoom_->setAccessibleName(zoomText);
    delay_->setAccessibleName(delayText);

    putChecked(cursor_, settings.compositor.cursorEnabled);
    putChecked(keystrokes_, settings.compositor.keystrokesEnabled);

    putChecked(webcam_, settings.compositor.cameraEnabled);
    // With no stored id, or one whose camera is not in the list, findData() gives -1. The stored
    // id is left as it is, so the camera can be selected again when it returns.
    if (camera_)
        putCurrentIndex(camera_, camera_->findData(idData(settings.cameraDeviceID)));
    if (corner_)
        putCurrentIndex(corner_, corner_->findData(static_cast<int>(settings.compositor.cameraCorner)));
    // The remaining webcam controls are null while the webcam is off; their stored values wait in
    // the settings until the rows come back.
    if (size_)
        size_->setCurrentIndex(indexIn(allWebcamSizes, settings.compositor.cameraSize));
    if (shape_)
        shape_->setCurrentIndex(indexIn(allWebcamShapes, settings.compositor.cameraShape));
    if (mirror_)
        putChecked(mirror_, settings.compositor.cameraMirrored);

    putCurrentIndex(source_, source_->findData(static_cast<int>(settings.audioSource)));
    if (microphone_)
        putCurrentIndex(microphone_, microphone_->findData(idData(settings.microphoneDeviceID)));
}

// Does nothing without a picker. Callers follow it with refreshSettings(), since the refilled list
// has lost its selection.
void SettingsRecordingTab::refreshCameraPicker()
{
    if (camera_)
        fillDevices(camera_, context_.recordingDevices->availableCameras());
}

void SettingsRecordingTab::refreshMicrophonePicker()
{
    if (microphone_)
        fillDevices(microphone_, context_.recordingDevices->availableMicrophones());
}

void SettingsRecordingTab::refreshLevel()
{
    // No bar exists while the source does not take the microphone, yet the level and recording
    // signals stay connected.
    if (!level_)
        return;
    const RecordingCoordinator* coordinator = context_.coordinator;
    level_->setLevel(coordinator->micLevel());
    // A paused recording still counts as recording, so the pause is checked separately for the bar
    // to go inactive.
    level_->setActive(coordinator->isRecording() && !coordinator->isPaused());
}

// Reads the settings anew at each call, so a control never writes back an outdated copy of the
// other fields. `change` takes the copy by reference and alters it in place. The template can
// stand below its callers in this file because they are compiled together with it.
template <class Change> void SettingsRecordingTab::edit(Change change)
{
    RecordingCoordinator* coordinator = context_.coordinator;
    RecordingSettings next = coordinator->settings();
    change(next);
    // An unchanged copy is not stored, for example after the selected corner is picked again.
    if (next != coordinator->settings())
        coordinator->setSettings(next);
}

bool SettingsRecordingTab::webcamRowsShown() const
{
    return context_.coordinator->settings().compositor.cameraEnabled;
}

// Reads the live list, so when a second camera comes or goes the answer stops matching cameraRow_
// and the next refreshSettings() remakes the section.
bool SettingsRecordingTab::cameraPickerShown() const
{
    return context_.recordingDevices->availableCameras().size() >= 2;
}

bool SettingsRecordingTab::microphoneRowsShown() const
{
    return wantsMic(context_.coordinator->settings().audioSource);
}

// Compared with microphoneRow_ in the same way: going from two microphones to one removes the
// picker and leaves the level row.
bool SettingsRecordingTab::microphonePickerShown() const
{
    return context_.recordingDevices->availableMicrophones().size() >= 2;
}

} // namespace vantrel

#include "moc_SettingsRecordingTab.cpp"
