#pragma once

namespace vantrel {

class AnnotationController;
class AppPreferences;
class CancelAllHotKey;
class HotKeysModel;
class OnboardingWindowController;
class RecordingCoordinator;
class RecordingDevices;
class RecordingHotKeys;
class ScreenshotCoordinator;
class UpdateManager;
class UserDefaults;

// What the settings window's tabs edit, each value through its owner. The window fills it
// when it is first presented; every pointer outlives the window. A tab reads only what it
// needs; a member a test leaves null is a part that test does not show.
struct SettingsContext {
    AppPreferences* preferences = nullptr;
    // The recorder: its state machine, its device lists (the recording tab needs both) and
    // its hot keys.
    RecordingCoordinator* coordinator = nullptr;
    RecordingDevices* recordingDevices = nullptr;
    RecordingHotKeys* recordingHotKeys = nullptr;
    AnnotationController* annotation = nullptr;
    ScreenshotCoordinator* screenshot = nullptr;
    UpdateManager* updates = nullptr;
    CancelAllHotKey* cancelAll = nullptr;
    OnboardingWindowController* onboarding = nullptr;
    // The window's own hot-key editing model.
    HotKeysModel* hotKeys = nullptr;
    // Where the stored values live (the application's standard defaults); the export tab
    // and the window's own tab record need it.
    UserDefaults* defaults = nullptr;
};

} // namespace vantrel
