/*
 * Plays the user at the Recording tab and checks that each control shows and changes a value
 * through its owner: the coordinator for the recording settings, the preferences for the countdown
 * and the editor switch. A World first stores a starting state in temporary defaults, then builds
 * the services and the recorder that load it, and on open() the tab over them. The helpers send
 * real mouse and key events and then settle, because a change can make a section again and leave
 * pointers to its old controls stale. Results are read back from the owner, the store and, where
 * nothing may be written, the file's bytes.
 */
#include "settings/SettingsRecordingTab.h"

#include "app/AppPreferences.h"
#include "app/SettingsStore.h"
#include "capture/AudioDevices.h"
#include "recording/MicLevelBar.h"
#include "recording/Recorder.h"
#include "recording/RecordingCoordinator.h"
#include "recording/RecordingDevices.h"
#include "settings/SettingsControls.h"
#include "support/AppServices.h"
#include "support/SoundServer.h"
#include "support/TempDefaults.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QAbstractButton>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLocale>
#include <QSignalSpy>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>
#include <QThread>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

using namespace vantrel;

namespace {

// The whole record is kept under this one key, so a change of a single field is still a write of
// this key.
const QString settingsKey = QStringLiteral("recording.settings");

// Ids and names count from 1 while list positions count from 0: the item at index 1 is "cam-2",
// "Camera 2". A count of 0 gives an empty list.
QList<CameraInfo> cameras(int count)
{
    QList<CameraInfo> list;
    for (int i = 1; i <= count; ++i)
        list.append({QStringLiteral("cam-%1").arg(i), QStringLiteral("Camera %1").arg(i)});
    return list;
}

// Numbered like the cameras, so picking index 1 has to store "mic-2".
QList<AudioDeviceInfo> microphones(int count)
{
    QList<AudioDeviceInfo> list;
    for (int i = 1; i <= count; ++i)
        list.append({QStringLiteral("mic-%1").arg(i), QStringLiteral("Microphone %1").arg(i)});
    return list;
}

// Device lists as fixed answers: there is no camera in the test session.
DeviceCatalog fixedDevices(int cameraCount = 2, int microphoneCount = 2)
{
    // The lambdas take the counts by value, because the recorder calls them long after this
    // function has returned.
    DeviceCatalog catalog;
    catalog.cameras = [cameraCount] { return cameras(cameraCount); };
    catalog.microphones = [microphoneCount] { return microphones(microphoneCount); };
    return catalog;
}

// The settings file once the store's writes so far have landed.
std::optional<QByteArray> fileBytes(const QString& path)
{
    // A file that cannot be opened gives null and not empty bytes, so a file that comes into being
    // during a test compares as a change.
    UserDefaults::standard().flush();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

// The key is looked up first, so that nothing stored gives null and cannot be taken for a stored
// record of default values.
std::optional<RecordingSettings> storedSettings()
{
    if (!UserDefaults::standard().data(settingsKey))
        return std::nullopt;
    return SettingsStore::load(settingsKey, RecordingSettings{}, UserDefaults::standard());
}

// Everything the tab works with, each over a fresh defaults file: `store` runs first and puts
// there what the owners should load.
struct World {
    // `temp` is a member and so already in place when the body runs. `store` has to come before
    // the services and the recorder are made, since they load their values then; what is written
    // later would not be a starting state.
    explicit World(const std::function<void()>& store = {}, DeviceCatalog catalog = fixedDevices())
    {
        if (store)
            store();
        services = std::make_unique<test::AppServices>();
        // The recorder works with parts of the services, so it is made after them and goes before
        // them.
        recorder = std::make_unique<Recorder>(Clock::system(), services->preferences, services->telemetry,
                                              services->countdown, std::move(catalog));
        coordinator = &recorder->coordinator();
    }

    // Goes from the outside in: the window takes the tab with it, then the recorder goes, whose
    // coordinator and devices the tab was given pointers to. The services and the defaults file
    // follow as members.
    ~World()
    {
        window.reset();
        recorder.reset();
    }

    // Makes the tab in a window of the settings window's size and shows it; waits until the
    // device lists its showing asked for have arrived.
    SettingsRecordingTab& open()
    {
        // Destroys an earlier window and the tab in it, so a test can call open() again to see the
        // tab made afresh. Pointers to controls of the old tab are dead from here on.
        window = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(window.get());
        SettingsContext context;
        context.preferences = &services->preferences;
        context.coordinator = coordinator;
        context.recordingDevices = &recorder->devices();
        context.defaults = &UserDefaults::standard();
        tab = new SettingsRecordingTab(context, window.get());
        layout->addWidget(tab);
        window->resize(620, 1400);
        // Watched from before show(), because showing is what starts the read, and its signal may
        // come while the window is still being waited for.
        QSignalSpy microphonesRead(&recorder->devices(), &RecordingDevices::availableMicrophonesChanged);
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get(), 10000));
        // wait() sees only signals that come after it is called, so one that has already arrived
        // is counted first; without that check the wait could run its full ten seconds and fail.
        EXPECT_TRUE(microphonesRead.count() > 0 || microphonesRead.wait(10000));
        settle();
        return *tab;
    }

    // Lets a section that was made again replace the old one for good.
    static void settle()
    {
        // Events first, since handling them may replace a section and post the deletion of the old
        // one. processEvents() does not carry out such deletions when called from a test, so they
        // are sent by hand; otherwise old controls could still be found by name.
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // The shown control of that name, or null when its row is not shown.
    template <class T = QWidget> T* control(const char* name) const
    {
        // More than one widget can carry the name while a section is being replaced, so the first
        // shown one is taken. isVisibleTo() looks only at hiding between the widget and the tab,
        // so the answer does not depend on the window being shown.
        for (T* widget : tab->findChildren<T*>(QLatin1String(name))) {
            if (widget->isVisibleTo(tab))
                return widget;
        }
        return nullptr;
    }

    std::set<QString> shownControls() const
    {
        // Only these names are looked for: a control added to the tab has to be added here before
        // the row test can notice it.
        static const char* const names[] = {
            "countdownPicker",  "openEditorSwitch", "zoomSlider",        "zoomOutDelaySlider", "cursorSwitch",
            "keystrokesSwitch", "webcamSwitch",     "cameraPicker",      "cornerPicker",       "sizePicker",
            "shapePicker",      "mirrorSwitch",     "audioSourcePicker", "microphonePicker",   "micLevelBar"};
        std::set<QString> shown;
        for (const char* name : names) {
            if (control(name))
                shown.insert(QLatin1String(name));
        }
        return shown;
    }

    // A label that is missing or hidden gives a marker, so the comparison fails with a readable
    // text in place of a null access.
    QString text(const char* name) const
    {
        const auto* label = control<QLabel>(name);
        return label ? label->text() : QStringLiteral("<none>");
    }

    // Declared first and so destroyed last: all the other members work over this file.
    test::TempDefaults temp;
    std::unique_ptr<test::AppServices> services;
    std::unique_ptr<Recorder> recorder;
    RecordingCoordinator* coordinator = nullptr; // the recorder's
    std::unique_ptr<QWidget> window;
    // Owned by `window` as its child, and made anew by each open().
    SettingsRecordingTab* tab = nullptr;
};

// As a user picks an item: opens the list and clicks the item.
void pick(QComboBox* picker, int index)
{
    // A control whose row is not shown comes in as null. The assertion ends only this helper; the
    // test goes on, and its own checks then fail as well.
    ASSERT_NE(picker, nullptr);
    picker->showPopup();
    QAbstractItemView* view = picker->view();
    // The list opens as a popup of its own, and a click sent before it is visible would have
    // nothing to hit.
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->isVisible(); }, 20000));
    // visualRect() answers in the coordinates of the viewport, so the click has to go to the
    // viewport and not to the view.
    const QRect item = view->visualRect(view->model()->index(index, picker->modelColumn()));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, item.center());
    // The list closing is the sign that the click was taken as a choice.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view->isVisible(); }, 20000));
    World::settle();
}

// Settles before returning, so what the click rebuilt is in place when the caller looks. `widget`
// itself may be gone by then, so callers look a control up again where its section can have been
// replaced.
void click(QWidget* widget)
{
    ASSERT_NE(widget, nullptr);
    QTest::mouseClick(widget, Qt::LeftButton);
    World::settle();
}

// The key is sent straight to `widget`, whether it has the focus or not; a test about focus has to
// set that itself.
void press(QWidget* widget, Qt::Key key)
{
    ASSERT_NE(widget, nullptr);
    QTest::keyClick(widget, key);
    World::settle();
}

// The segment of `value` in a segmented picker of `values`.
template <class E, std::size_t N>
QAbstractButton* segment(const World& world, const char* picker, const std::array<E, N>& values, E value)
{
    // Relies on the picker showing its segments in the order of `values`: the place of the value
    // in the array is the number of the segment.
    auto* segments = world.control<SegmentedPicker>(picker);
    return segments ? segments->segment(indexIn(values, value)) : nullptr;
}

// The settings every control of the tab can act on: webcam on, microphone source.
void storeAllRowsShown()
{
    // Both devices are the first of their fixed lists, so picking index 1 is a real change. The
    // zoom values are left at the record's own defaults.
    RecordingSettings settings;
    settings.compositor.cameraEnabled = true;
    settings.audioSource = AudioSource::both;
    settings.cameraDeviceID = QStringLiteral("cam-1");
    settings.microphoneDeviceID = QStringLiteral("mic-1");
    SettingsStore::save(settings, settingsKey, UserDefaults::standard());
}

class ScopedLocale {
public:
    explicit ScopedLocale(const QLocale& locale) { QLocale::setDefault(locale); }
    ~ScopedLocale() { QLocale::setDefault(previous_); }

private:
    // Filled before the constructor's body runs: a QLocale made without arguments takes the
    // default locale of that moment, which is still the old one. Moving this into the body after
    // setDefault() would keep the new locale instead.
    QLocale previous_;
};

} // namespace

// One row per control: what the user does, and the one value that changes through its owner.
TEST(SettingsRecordingTab, EachControlChangesOnlyItsOwnValueThroughItsOwner)
{
    struct Case {
        const char* control;
        std::function<void(World&)> act;
        std::function<void(RecordingSettings&)> change; // none: the recorder's record stays as stored
        // This and the next are what the preferences' keys should hold afterwards. Nothing is
        // stored under them at the start, so an empty one says that the key must still be absent.
        std::optional<int> countdown;
        std::optional<bool> openEditor;
    };
    // Picks are positions in the shown list: 2 in Off, 3, 5, 10 seconds is 5. The zoom slider
    // counts tenths, so one key step from the default 1.5 goes from 15 to 16 and stores 1.6. The
    // delay slider counts milliseconds, where 1.1 seconds is 1100.
    const Case cases[] = {
        {"countdownPicker", [](World& w) { pick(w.control<QComboBox>("countdownPicker"), 2); }, {}, 5, {}},
        {"openEditorSwitch", [](World& w) { click(w.control("openEditorSwitch")); }, {}, {}, false},
        {"zoomSlider",
         [](World& w) { press(w.control("zoomSlider"), Qt::Key_Right); },
         [](RecordingSettings& s) { s.zoom.zoomFactor = 1.6; },
         {},
         {}},
        {"zoomOutDelaySlider",
         [](World& w) { press(w.control("zoomOutDelaySlider"), Qt::Key_Right); },
         [](RecordingSettings& s) { s.zoom.inactivityTimeout = 1.1; },
         {},
         {}},
        {"cursorSwitch",
         [](World& w) { click(w.control("cursorSwitch")); },
         [](RecordingSettings& s) { s.compositor.cursorEnabled = false; },
         {},
         {}}, // the ripple keeps its value
        {"keystrokesSwitch",
         [](World& w) { click(w.control("keystrokesSwitch")); },
         [](RecordingSettings& s) { s.compositor.keystrokesEnabled = true; },
         {},
         {}},
        {"webcamSwitch",
         [](World& w) { click(w.control("webcamSwitch")); },
         [](RecordingSettings& s) { s.compositor.cameraEnabled = false; },
         {},
         {}},
        {"cameraPicker",
         [](World& w) { pick(w.control<QComboBox>("cameraPicker"), 1); },
         [](RecordingSettings& s) { s.cameraDeviceID = QStringLiteral("cam-2"); },
         {},
         {}},
        {"cornerPicker",
         [](World& w) { pick(w.control<QComboBox>("cornerPicker"), 3); },
         [](RecordingSettings& s) { s.compositor.cameraCorner = WebcamCorner::topLeading; },
         {},
         {}},
        {"sizePicker",
         [](World& w) { click(segment(w, "sizePicker", allWebcamSizes, WebcamSize::large)); },
         [](RecordingSettings& s) { s.compositor.cameraSize = WebcamSize::large; },
         {},
         {}},
        {"shapePicker",
         [](World& w) { click(segment(w, "shapePicker", allWebcamShapes, WebcamShape::roundedRect)); },
         [](RecordingSettings& s) { s.compositor.cameraShape = WebcamShape::roundedRect; },
         {},
         {}},
        {"mirrorSwitch",
         [](World& w) { click(w.control("mirrorSwitch")); },
         [](RecordingSettings& s) { s.compositor.cameraMirrored = false; },
         {},
         {}},
        {"audioSourcePicker",
         [](World& w) { pick(w.control<QComboBox>("audioSourcePicker"), 0); },
         [](RecordingSettings& s) { s.audioSource = AudioSource::none; },
         {},
         {}},
        {"microphonePicker",
         [](World& w) { pick(w.control<QComboBox>("microphonePicker"), 1); },
         [](RecordingSettings& s) { s.microphoneDeviceID = QStringLiteral("mic-2"); },
         {},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.control);
        // A new World for each row, so no action sees what an earlier one changed.
        World world(storeAllRowsShown);
        world.open();
        const RecordingSettings before = world.coordinator->settings();
        // The stored bytes as they are, for the rows that must leave the record alone.
        const std::optional<QByteArray> storedBefore = UserDefaults::standard().data(settingsKey);
        // Made only after open(), so that just the writes of the action are counted.
        QSignalSpy writes(&UserDefaults::standard(), &UserDefaults::changed);

        c.act(world);

        // The starting record with one field altered, compared as a whole: if the tab moves a
        // second field along, the comparison fails.
        RecordingSettings expected = before;
        if (c.change) {
            c.change(expected);
            EXPECT_EQ(world.coordinator->settings(), expected);
            EXPECT_EQ(storedSettings(), expected);
        } else {
            EXPECT_EQ(UserDefaults::standard().data(settingsKey), storedBefore);
        }
        // Checked for every row, so a row about the record also proves that it left the countdown
        // alone.
        EXPECT_EQ(UserDefaults::standard().integer(AppPreferences::countdownSecondsKey),
                  c.countdown ? std::optional<qint64>(*c.countdown) : std::nullopt);
        EXPECT_EQ(UserDefaults::standard().boolValue(AppPreferences::openEditorAfterRecordingKey), c.openEditor);
        // One write: the changed value's own key.
        ASSERT_EQ(writes.count(), 1);
        const QString key = writes.at(0).at(0).toString();
        // Which key is expected follows from the filled column: a record change first, then a
        // countdown, and the editor switch if neither is there.
        EXPECT_EQ(key, c.change      ? settingsKey
                       : c.countdown ? QString::fromLatin1(AppPreferences::countdownSecondsKey)
                                     : QString::fromLatin1(AppPreferences::openEditorAfterRecordingKey));
    }
}

TEST(SettingsRecordingTab, ControlsShowTheOwnersValues)
{
    World world([] {
        UserDefaults::standard().set(QString::fromLatin1(AppPreferences::countdownSecondsKey), qint64(10));
        UserDefaults::standard().set(QString::fromLatin1(AppPreferences::openEditorAfterRecordingKey), false);
        RecordingSettings settings;
        // 2.3 falls on a step of the zoom slider, while 3.25 needs more digits than the delay's
        // title shows.
        settings.zoom = {.zoomFactor = 2.3, .inactivityTimeout = 3.25};
        settings.compositor.cursorEnabled = false;
        settings.compositor.keystrokesEnabled = true;
        settings.compositor.cameraEnabled = true;
        settings.compositor.cameraCorner = WebcamCorner::topTrailing;
        settings.compositor.cameraSize = WebcamSize::small;
        settings.compositor.cameraShape = WebcamShape::square;
        settings.compositor.cameraMirrored = false;
        settings.cameraDeviceID = QStringLiteral("cam-2");
        settings.audioSource = AudioSource::microphone;
        settings.microphoneDeviceID = QStringLiteral("mic-2");
        SettingsStore::save(settings, settingsKey, UserDefaults::standard());
    });
    world.open();

    EXPECT_EQ(world.control<QComboBox>("countdownPicker")->currentText(), "10 seconds");
    EXPECT_FALSE(world.control<QAbstractButton>("openEditorSwitch")->isChecked());
    // The slider holds whole tenths: 2.3 is 23.
    EXPECT_EQ(world.control<QSlider>("zoomSlider")->value(), 23);
    EXPECT_EQ(world.text("zoomTitle"), "Zoom level: 2.3×");
    // The slider holds milliseconds, so 3.25 seconds is exactly 3250, while the title below rounds
    // to one decimal and says 3.3.
    EXPECT_EQ(world.control<QSlider>("zoomOutDelaySlider")->value(), 3250);
    EXPECT_EQ(world.text("zoomOutDelayTitle"), "Auto zoom out after 3.3s");
    EXPECT_FALSE(world.control<QAbstractButton>("cursorSwitch")->isChecked());
    EXPECT_TRUE(world.control<QAbstractButton>("keystrokesSwitch")->isChecked());
    EXPECT_TRUE(world.control<QAbstractButton>("webcamSwitch")->isChecked());
    EXPECT_EQ(world.control<QComboBox>("cameraPicker")->currentText(), "Camera 2");
    EXPECT_EQ(world.control<QComboBox>("cornerPicker")->currentText(), "Top right");
    EXPECT_TRUE(segment(world, "sizePicker", allWebcamSizes, WebcamSize::small)->isChecked());
    EXPECT_TRUE(segment(world, "shapePicker", allWebcamShapes, WebcamShape::square)->isChecked());
    EXPECT_FALSE(world.control<QAbstractButton>("mirrorSwitch")->isChecked());
    EXPECT_EQ(world.control<QComboBox>("audioSourcePicker")->currentText(), "Microphone");
    EXPECT_EQ(world.control<QComboBox>("microphonePicker")->currentText(), "Microphone 2");

    // A change made elsewhere shows at once.
    RecordingSettings changed = world.coordinator->settings();
    // setSettings() replaces the whole record, so the change is made on a copy of the current one
    // and the other fields stay.
    changed.zoom.zoomFactor = 1.0;
    changed.compositor.cameraCorner = WebcamCorner::bottomLeading;
    world.coordinator->setSettings(changed);
    // The countdown has another owner than the record. No events are processed after either
    // change, so the tab must follow both within the calls.
    world.services->preferences.setCountdownSeconds(0);
    // At 1.0 there is no magnification, and the title adds that auto zoom is off.
    EXPECT_EQ(world.text("zoomTitle"), "Zoom level: 1.0× (auto zoom off)");
    EXPECT_EQ(world.control<QSlider>("zoomSlider")->value(), 10);
    EXPECT_EQ(world.control<QComboBox>("cornerPicker")->currentText(), "Bottom left");
    EXPECT_EQ(world.control<QComboBox>("countdownPicker")->currentText(), "Off");
}

TEST(SettingsRecordingTab, LabelsFollowTheLocale)
{
    struct Case {
        QLocale locale;
        double zoom;
        double delay;
        const char* zoomTitle;
        const char* delayTitle;
        const char* footnotePart;
    };
    // The delays are chosen for their rounding to one decimal: 4.96 goes up to 5.0, 2.04 down to
    // 2.0, and 2.25 becomes 2,3 in German. A zoom of 1.0 brings the longer title in both
    // languages.
    const Case cases[] = {
        {QLocale(QLocale::English, QLocale::UnitedStates), 1.5, 1.0, "Zoom level: 1.5×", "Auto zoom out after 1.0s",
         "Level 1.0× turns"},
        {QLocale(QLocale::English, QLocale::UnitedStates), 1.0, 4.96, "Zoom level: 1.0× (auto zoom off)",
         "Auto zoom out after 5.0s", "Level 1.0× turns"},
        {QLocale(QLocale::English, QLocale::UnitedStates), 3.5, 2.04, "Zoom level: 3.5×", "Auto zoom out after 2.0s",
         "Level 1.0× turns"},
        {QLocale(QLocale::German, QLocale::Germany), 1.5, 1.0, "Zoom level: 1,5×", "Auto zoom out after 1,0s",
         "Level 1,0× turns"},
        {QLocale(QLocale::German, QLocale::Germany), 1.0, 2.25, "Zoom level: 1,0× (auto zoom off)",
         "Auto zoom out after 2,3s", "Level 1,0× turns"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zoomTitle);
        // Declared before the World, so the tab is made under this locale and is gone again before
        // the old one comes back.
        const ScopedLocale locale(c.locale);
        World world([&] {
            RecordingSettings settings;
            settings.zoom.zoomFactor = c.zoom;
            settings.zoom.inactivityTimeout = c.delay;
            SettingsStore::save(settings, settingsKey, UserDefaults::standard());
        });
        world.open();
        // The texts hold a multiplication sign, which is not Latin-1 safe as UTF-8 bytes, so they
        // are read as UTF-8.
        EXPECT_EQ(world.text("zoomTitle"), QString::fromUtf8(c.zoomTitle));
        EXPECT_EQ(world.text("zoomOutDelayTitle"), QString::fromUtf8(c.delayTitle));
        bool footnoteShown = false;
        // The footnote is recognised by the start of its text, so all labels of the tab are gone
        // through.
        for (const QLabel* label : world.tab->findChildren<QLabel*>())
            footnoteShown = footnoteShown || label->text().startsWith(QString::fromUtf8(c.footnotePart));
        EXPECT_TRUE(footnoteShown);

        auto* countdown = world.control<QComboBox>("countdownPicker");
        ASSERT_EQ(countdown->count(), 4);
        const QStringList labels{countdown->itemText(0), countdown->itemText(1), countdown->itemText(2),
                                 countdown->itemText(3)};
        // Whole seconds have no decimal mark, and the words are not translated, so both locales
        // give the same four items.
        EXPECT_EQ(labels, (QStringList{"Off", "3 seconds", "5 seconds", "10 seconds"}));

        // The title follows the slider.
        QSlider* zoom = world.control<QSlider>("zoomSlider");
        press(zoom, Qt::Key_Right);
        // One step up from the stored level, held at the top end: 1.5 gives 16 / 10 = 1.6, 1.0
        // gives 1.1, and 3.5 would give 3.6 and stays 3.5.
        const double next = std::min(3.5, std::round(c.zoom * 10 + 1) / 10);
        EXPECT_EQ(world.text("zoomTitle"), SettingsRecordingTab::zoomTitle(next));
        // Checked apart from the line above, because there both sides come from zoomTitle() and
        // would agree even on a wrong decimal mark.
        EXPECT_EQ(world.text("zoomTitle").contains(QLatin1Char(',')), c.locale.language() == QLocale::German);
    }
}

TEST(SettingsRecordingTab, RowsShowForTheChoicesAndDevicesThereAre)
{
    // The rows that depend on no choice and no device; each case adds its own to these.
    const std::set<QString> always{"countdownPicker", "openEditorSwitch", "zoomSlider",   "zoomOutDelaySlider",
                                   "cursorSwitch",    "keystrokesSwitch", "webcamSwitch", "audioSourcePicker"};
    struct Case {
        bool webcam;
        int cameraCount;
        AudioSource source;
        int microphoneCount;
        std::set<QString> extra;
    };
    // A device picker needs at least two devices to choose from: with one camera or none the
    // picker is left out while the other webcam rows stay. The level bar follows the audio source
    // alone and shows for a source with a microphone even when none is found.
    const Case cases[] = {
        {false, 2, AudioSource::none, 2, {}},
        {false, 2, AudioSource::system, 2, {}},
        {true,
         2,
         AudioSource::system,
         2,
         {"cameraPicker", "cornerPicker", "sizePicker", "shapePicker", "mirrorSwitch"}},
        {true, 1, AudioSource::none, 1, {"cornerPicker", "sizePicker", "shapePicker", "mirrorSwitch"}},
        {true, 0, AudioSource::none, 0, {"cornerPicker", "sizePicker", "shapePicker", "mirrorSwitch"}},
        {false, 0, AudioSource::microphone, 2, {"microphonePicker", "micLevelBar"}},
        {false, 0, AudioSource::both, 2, {"microphonePicker", "micLevelBar"}},
        {false, 0, AudioSource::both, 1, {"micLevelBar"}},
        {false, 0, AudioSource::microphone, 0, {"micLevelBar"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "webcam " << c.webcam << ", " << c.cameraCount << " cameras, source "
                     << rawValue(c.source).toStdString() << ", " << c.microphoneCount << " microphones");
        World world(
            [&] {
                RecordingSettings settings;
                settings.compositor.cameraEnabled = c.webcam;
                settings.audioSource = c.source;
                SettingsStore::save(settings, settingsKey, UserDefaults::standard());
            },
            fixedDevices(c.cameraCount, c.microphoneCount));
        world.open();
        // The sets have to be equal, so a row that shows when it should not fails just like one
        // that is missing.
        std::set<QString> expected = always;
        expected.insert(c.extra.begin(), c.extra.end());
        EXPECT_EQ(world.shownControls(), expected);
        if (auto* level = world.control<MicLevelBar>("micLevelBar")) {
            EXPECT_FALSE(level->isActive()); // dimmed outside a recording
            EXPECT_EQ(level->toolTip(), "Microphone level (shown while recording)");
        }
    }
}

TEST(SettingsRecordingTab, HiddenRowsKeepTheirValues)
{
    RecordingSettings chosen;
    chosen.compositor.cameraEnabled = true;
    chosen.compositor.cameraCorner = WebcamCorner::topLeading;
    chosen.compositor.cameraSize = WebcamSize::large;
    chosen.compositor.cameraShape = WebcamShape::square;
    chosen.compositor.cameraMirrored = false;
    chosen.cameraDeviceID = QStringLiteral("cam-2");
    chosen.audioSource = AudioSource::both;
    chosen.microphoneDeviceID = QStringLiteral("mic-2");
    World world([&] { SettingsStore::save(chosen, settingsKey, UserDefaults::standard()); });
    world.open();

    click(world.control("webcamSwitch"));
    pick(world.control<QComboBox>("audioSourcePicker"), 1); // System audio
    EXPECT_EQ(world.control("cornerPicker"), nullptr);
    EXPECT_EQ(world.control("microphonePicker"), nullptr);
    // Only the two values the user acted on differ; all that belongs to the hidden rows must still
    // be in the record.
    RecordingSettings expected = chosen;
    expected.compositor.cameraEnabled = false;
    expected.audioSource = AudioSource::system;
    EXPECT_EQ(storedSettings(), expected);

    // Shown again from the keyboard (the switch keeps the focus as its section is made
    // again), the rows have kept what was chosen, and the tab made again shows it too.
    world.window->activateWindow();
    // QApplication::focusWidget() gives a widget only while its window is active, so the focus
    // check below needs this wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(world.window.get(), 10000));
    world.control("webcamSwitch")->setFocus();
    press(world.control("webcamSwitch"), Qt::Key_Space);
    // Looked up again after the key press, since the switch pressed may have been replaced along
    // with its section; the new one must hold the focus.
    EXPECT_EQ(QApplication::focusWidget(), world.control("webcamSwitch"));
    pick(world.control<QComboBox>("audioSourcePicker"), 2); // Microphone
    // The first round looks at the rows shown again in the same tab. The open() at its end makes a
    // new tab for the second round, and the one after that only adds another opening that must
    // store nothing.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "rows shown again" : "tab made again");
        EXPECT_EQ(world.control<QComboBox>("cameraPicker")->currentText(), "Camera 2");
        EXPECT_EQ(world.control<QComboBox>("cornerPicker")->currentText(), "Top left");
        EXPECT_TRUE(segment(world, "sizePicker", allWebcamSizes, WebcamSize::large)->isChecked());
        EXPECT_TRUE(segment(world, "shapePicker", allWebcamShapes, WebcamShape::square)->isChecked());
        EXPECT_FALSE(world.control<QAbstractButton>("mirrorSwitch")->isChecked());
        EXPECT_EQ(world.control<QComboBox>("microphonePicker")->currentText(), "Microphone 2");
        world.open();
    }
    // With the webcam on again, the record differs from what was first chosen only in the audio
    // source: microphone in place of both.
    expected.compositor.cameraEnabled = true;
    expected.audioSource = AudioSource::microphone;
    EXPECT_EQ(storedSettings(), expected);
}

TEST(SettingsRecordingTab, EveryStepOfASliderDragIsStored)
{
    World world;
    world.open();
    QSlider* zoom = world.control<QSlider>("zoomSlider");
    ASSERT_NE(zoom, nullptr);

    // Each write of the record, as it was at that moment.
    std::vector<double> stored;
    QObject::connect(&UserDefaults::standard(), &UserDefaults::changed, world.tab, [&](const QString& key) {
        // Read back while the signal is being handled, so every write leaves its own value here;
        // after the drag only the last one could be seen.
        if (key == settingsKey)
            stored.push_back(storedSettings()->zoom.zoomFactor);
    });
    std::vector<QString> titles;
    QObject::connect(zoom, &QSlider::sliderMoved, world.tab, [&] {
        // Lets the tab catch up with the move, so the title read is the one a user would see
        // during the drag.
        QCoreApplication::processEvents();
        titles.push_back(world.text("zoomTitle"));
    });

    // Drags the handle from 1.5 to the far end, a pixel or two at a time, so that no step is
    // jumped over.
    QStyleOptionSlider option;
    // The style tells where the handle is drawn, but initFrom() fills in only what all widgets
    // share. Orientation, range and position have to be added, or the handle would be computed for
    // another slider.
    option.initFrom(zoom);
    option.orientation = zoom->orientation();
    option.minimum = zoom->minimum();
    option.maximum = zoom->maximum();
    option.sliderPosition = zoom->sliderPosition();
    option.sliderValue = zoom->value();
    const QPoint start =
        zoom->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, zoom).center();
    // The handle moves 2 pixels at a time. The range is 10 to 35, so 25 steps, and the
    // whole-number division gives 3 or more only from a width of 75 pixels on; below that a move
    // could pass over a step.
    ASSERT_GT(zoom->width() / (zoom->maximum() - zoom->minimum()), 2) << "a step must be wider than a move";
    QTest::mousePress(zoom, Qt::LeftButton, {}, start);
    QPoint at = start;
    // Goes on 20 pixels beyond the right edge, so the handle is pushed against its end wherever in
    // it the drag began.
    while (at.x() < zoom->width() + 20) {
        at += QPoint(2, 0);
        QTest::mouseMove(zoom, at);
    }
    QTest::mouseRelease(zoom, Qt::LeftButton, {}, at);
    World::settle();

    // The levels 1.6 to 3.5 make 35 - 16 + 1 = 20 writes, each once and in rising order; the start
    // at 1.5 is no change. The comparison is exact, so the tab must store tenths divided by 10 and
    // not a running sum of 0.1.
    std::vector<double> steps;
    for (int tenths = 16; tenths <= 35; ++tenths)
        steps.push_back(tenths / 10.0);
    EXPECT_EQ(stored, steps);
    EXPECT_EQ(world.coordinator->settings().zoom.zoomFactor, 3.5);
    ASSERT_FALSE(titles.empty());
    EXPECT_EQ(titles.back(), "Zoom level: 3.5×");

    // The zoom-out delay keeps full precision; its title rounds.
    QSlider* delay = world.control<QSlider>("zoomOutDelaySlider");
    stored.clear();
    // Starts from the middle and moves only 7 pixels, so that the value ends well inside the
    // range, where it need not be a round number.
    const QPoint from = delay->rect().center();
    QTest::mousePress(delay, Qt::LeftButton, {}, from);
    QTest::mouseMove(delay, from + QPoint(3, 0));
    QTest::mouseMove(delay, from + QPoint(7, 0));
    QTest::mouseRelease(delay, Qt::LeftButton, {}, from + QPoint(7, 0));
    World::settle();
    const double seconds = world.coordinator->settings().zoom.inactivityTimeout;
    // The stored seconds have to be the slider's milliseconds divided by 1000, with no rounding on
    // the way.
    EXPECT_EQ(seconds, delay->value() / 1000.0);
    // Strictly between these bounds, so the checks cannot pass on a slider that has run to an end.
    EXPECT_GT(seconds, 1.0);
    EXPECT_LT(seconds, 5.0);
    // Built from the full value with one decimal in the current locale: 2.537 seconds would read
    // 2.5 in English while the store keeps 2.537.
    EXPECT_EQ(world.text("zoomOutDelayTitle"), "Auto zoom out after " + QLocale().toString(seconds, 'f', 1) + "s");
    EXPECT_EQ(storedSettings()->zoom.inactivityTimeout, seconds);
}

TEST(SettingsRecordingTab, KeysAtTheEndsStoreNothing)
{
    World world([] {
        RecordingSettings settings;
        settings.zoom.zoomFactor = 3.5;
        SettingsStore::save(settings, settingsKey, UserDefaults::standard());
    });
    world.open();
    // Watched from after open(), as only the keys are of interest.
    QSignalSpy writes(&UserDefaults::standard(), &UserDefaults::changed);
    // The slider already stands at 35, its maximum, so neither this key nor End changes its value,
    // and no write may follow.
    press(world.control("zoomSlider"), Qt::Key_Right);
    press(world.control("zoomSlider"), Qt::Key_End);
    EXPECT_EQ(writes.count(), 0);
    // Jumps from 35 to 10 in one change, so there must be one write and not one for each step
    // between.
    press(world.control("zoomSlider"), Qt::Key_Home);
    EXPECT_EQ(world.coordinator->settings().zoom.zoomFactor, 1.0);
    EXPECT_EQ(world.text("zoomTitle"), "Zoom level: 1.0× (auto zoom off)");
    EXPECT_EQ(writes.count(), 1);
}

// Opening and leaving the tab, also twice and with the window hidden between, writes nothing:
// neither with nothing stored nor with stored values that no control offers.
TEST(SettingsRecordingTab, LookingStoresNothing)
{
    struct Case {
        const char* name;
        std::function<void()> store;
    };
    const Case cases[] = {
        {"nothing stored", {}},
        {"values off the lists",
         [] {
             UserDefaults& defaults = UserDefaults::standard();
             // 7 is none of the offered 0, 3, 5 and 10 seconds, and the zoom of 1.55 below lies
             // between the slider steps 15 and 16. A tab that wrote back what its controls can
             // show would change such values.
             defaults.set(QString::fromLatin1(AppPreferences::countdownSecondsKey), qint64(7));
             RecordingSettings settings;
             settings.zoom = {.zoomFactor = 1.55, .inactivityTimeout = 7.25};
             settings.compositor.cameraEnabled = true;
             settings.audioSource = AudioSource::both;
             // This camera is in the fixed list, so the device refresh on showing has no reason to
             // replace it.
             settings.cameraDeviceID = QStringLiteral("cam-2");
             SettingsStore::save(settings, settingsKey, UserDefaults::standard());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        World world(c.store);
        const QString file = world.temp.filePath();
        // Taken once the owners are made and before the tab is, so the comparison is about the tab
        // alone.
        const std::optional<QByteArray> before = fileBytes(file);
        QSignalSpy writes(&UserDefaults::standard(), &UserDefaults::changed);

        world.open();
        world.window->hide();
        // A watch of its own for the second showing, set before show() for the same reason as in
        // open().
        QSignalSpy again(&world.recorder->devices(), &RecordingDevices::availableMicrophonesChanged);
        world.window->show();
        ASSERT_TRUE(again.wait(10000));
        World::settle();
        // Destroying the tab belongs to what must write nothing; settling afterwards gives a late
        // write the chance to show up.
        world.window.reset();
        World::settle();

        // The signal count and the bytes are both checked: a write that puts the same value back
        // leaves the file alike but would be counted.
        EXPECT_EQ(writes.count(), 0);
        EXPECT_EQ(fileBytes(file), before);
    }
}

TEST(SettingsRecordingTab, AStoredCountdownOffTheListStaysUntilTheUserPicksOne)
{
    World world(
        [] { UserDefaults::standard().set(QString::fromLatin1(AppPreferences::countdownSecondsKey), qint64(7)); });
    const std::optional<QByteArray> before = fileBytes(world.temp.filePath());
    world.open();
    auto* countdown = world.control<QComboBox>("countdownPicker");
    EXPECT_EQ(countdown->currentIndex(), -1); // no item checked
    // The unlisted 7 stays in force although no item stands for it.
    EXPECT_EQ(world.services->preferences.countdownSeconds(), 7);
    EXPECT_EQ(fileBytes(world.temp.filePath()), before);

    // The item at index 1 is "3 seconds". From here on the choice is the user's, and the stored 7
    // gives way to it.
    pick(countdown, 1);
    EXPECT_EQ(UserDefaults::standard().integer(AppPreferences::countdownSecondsKey), 3);
    EXPECT_EQ(countdown->currentText(), "3 seconds");
}

// The camera list is read when the tab shows; the microphones come from the sound server on
// a worker thread while the GUI thread goes on.
TEST(SettingsRecordingTab, ShowingTheTabRefreshesTheDevicesOffTheGuiThread)
{
    // Both have to be on the server before open(), because one showing reads the list once.
    test::NullMicrophone first(QStringLiteral("vantrel_tab_mic_a"), QStringLiteral("Tab_microphone_A"));
    test::NullMicrophone second(QStringLiteral("vantrel_tab_mic_b"), QStringLiteral("Tab_microphone_B"));
    ASSERT_TRUE(first.loaded());
    ASSERT_TRUE(second.loaded());

    // Notes which thread made each read. The mutex is needed because the microphones are read on a
    // worker while the test looks from the GUI thread.
    struct Reads {
        std::mutex mutex;
        std::vector<QThread*> microphoneThreads;
        std::vector<QThread*> cameraThreads;
    };
    // Each lambda holds a share, so the notes live as long as the last copy of the catalog, also
    // when that is in use on another thread.
    auto reads = std::make_shared<Reads>();
    DeviceCatalog catalog;
    catalog.microphones = [reads] {
        {
            // Held only for the note and released before the sound server is asked, so the GUI
            // thread cannot end up waiting for the server through this mutex.
            std::lock_guard guard(reads->mutex);
            reads->microphoneThreads.push_back(QThread::currentThread());
        }
        return AudioDevices::availableMicrophones();
    };
    catalog.cameras = [reads] {
        std::lock_guard guard(reads->mutex);
        reads->cameraThreads.push_back(QThread::currentThread());
        return cameras(2);
    };
    World world(
        [] {
            RecordingSettings settings;
            settings.audioSource = AudioSource::microphone;
            settings.compositor.cameraEnabled = true;
            // Neither this id nor the microphone's below is among the devices found, which is what
            // the owner has to mend after the refresh.
            settings.cameraDeviceID = QStringLiteral("unplugged-camera");
            settings.microphoneDeviceID = QStringLiteral("unplugged-microphone");
            SettingsStore::save(settings, settingsKey, UserDefaults::standard());
        },
        std::move(catalog));
    // Making the recorder fills no microphone list; that is left to the first showing of the tab.
    EXPECT_TRUE(world.recorder->devices().availableMicrophones().isEmpty());

    world.open();
    {
        std::lock_guard guard(reads->mutex);
        // One showing makes one read of each kind. For the microphones the thread counts as well:
        // it must not be the application's own.
        ASSERT_EQ(reads->microphoneThreads.size(), 1u);
        EXPECT_NE(reads->microphoneThreads[0], QCoreApplication::instance()->thread());
        ASSERT_EQ(reads->cameraThreads.size(), 1u);
    }
    // The server's two microphones are offered; the unplugged ones were mended by the owner.
    auto* picker = world.control<QComboBox>("microphonePicker");
    ASSERT_NE(picker, nullptr);
    QStringList names;
    for (int i = 0; i < picker->count(); ++i)
        names.append(picker->itemText(i));
    EXPECT_TRUE(names.contains("Tab_microphone_A")) << names.join(", ").toStdString();
    EXPECT_TRUE(names.contains("Tab_microphone_B")) << names.join(", ").toStdString();
    // No item is checked, as no microphone is chosen any more.
    EXPECT_EQ(picker->currentIndex(), -1);
    // The two kinds are mended differently: a missing microphone becomes no choice at all, a
    // missing camera becomes the first one found, "cam-1".
    EXPECT_EQ(storedSettings()->microphoneDeviceID, std::nullopt);
    EXPECT_EQ(storedSettings()->cameraDeviceID, QStringLiteral("cam-1"));
    EXPECT_EQ(world.control<QComboBox>("cameraPicker")->currentText(), "Camera 1");

    // A user's pick names the server's device.
    pick(picker, static_cast<int>(names.indexOf("Tab_microphone_B")));
    EXPECT_EQ(storedSettings()->microphoneDeviceID, QStringLiteral("vantrel_tab_mic_b"));

    // Every showing reads again: an unplugged microphone leaves the list.
    second.unload();
    world.window->hide();
    QSignalSpy read(&world.recorder->devices(), &RecordingDevices::availableMicrophonesChanged);
    world.window->show();
    ASSERT_TRUE(read.wait(10000));
    World::settle();
    {
        std::lock_guard guard(reads->mutex);
        // One more read for one more showing.
        EXPECT_EQ(reads->microphoneThreads.size(), 2u);
    }
    EXPECT_FALSE(world.recorder->devices().availableMicrophones().contains(
        AudioDeviceInfo{QStringLiteral("vantrel_tab_mic_b"), QStringLiteral("Tab_microphone_B")}));
    // The chosen microphone is gone, so the choice falls back to none, just as with the unplugged
    // one at the start.
    EXPECT_EQ(storedSettings()->microphoneDeviceID, std::nullopt);
}
