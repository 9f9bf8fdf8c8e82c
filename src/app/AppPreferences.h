#pragma once

#include "platform/LoginItem.h"
#include "platform/UserDefaults.h"

#include <QObject>
#include <QString>

#include <array>
#include <expected>
#include <optional>

namespace vantrel {

class PanelTabWatcher;

// The application-wide preferences, each kept as a single user-defaults value and written
// the moment it is assigned: the two save folders, the recording countdown, the
// screenshot delay, whether the editor opens after a recording and whether usage
// statistics are sent. `launchAtLogin` mirrors the login item and is not stored.
//
// Lives on the main thread. A setter always writes its value through; its NOTIFY signal
// is emitted only when the published value actually changes.
class AppPreferences final : public QObject {
    Q_OBJECT
    Q_PROPERTY(
        std::optional<QString> videoDirectory READ videoDirectory WRITE setVideoDirectory NOTIFY videoDirectoryChanged)
    Q_PROPERTY(std::optional<QString> screenshotDirectory READ screenshotDirectory WRITE setScreenshotDirectory NOTIFY
                   screenshotDirectoryChanged)
    Q_PROPERTY(int countdownSeconds READ countdownSeconds WRITE setCountdownSeconds NOTIFY countdownSecondsChanged)
    Q_PROPERTY(int screenshotDelaySeconds READ screenshotDelaySeconds WRITE setScreenshotDelaySeconds NOTIFY
                   screenshotDelaySecondsChanged)
    Q_PROPERTY(bool openEditorAfterRecording READ openEditorAfterRecording WRITE setOpenEditorAfterRecording NOTIFY
                   openEditorAfterRecordingChanged)
    Q_PROPERTY(bool sendsUsageStatistics READ sendsUsageStatistics WRITE setSendsUsageStatistics NOTIFY
                   sendsUsageStatisticsChanged)
    Q_PROPERTY(bool launchAtLogin READ launchAtLogin WRITE setLaunchAtLoginValue NOTIFY launchAtLoginChanged)

public:
    static constexpr auto videoDirectoryKey = "prefs.videoDirectory";
    static constexpr auto screenshotDirectoryKey = "prefs.screenshotDirectory";
    static constexpr auto countdownSecondsKey = "prefs.countdownSeconds";
    static constexpr auto screenshotDelaySecondsKey = "prefs.screenshotDelaySeconds";
    static constexpr auto openEditorAfterRecordingKey = "prefs.openEditorAfterRecording";
    static constexpr auto sendUsageStatisticsKey = "prefs.sendUsageStatistics";

    // The countdown and screenshot-delay choices offered by the settings window, in seconds.
    static constexpr std::array<int, 4> delayChoices{0, 3, 5, 10};

    // Reads every preference from `defaults` and the login item's status; writes nothing.
    // Both must outlive the preferences. The application makes one over the standard store
    // and hands it to whoever reads preferences.
    AppPreferences(UserDefaults& defaults, const LoginItem& loginItem, QObject* parent = nullptr);

    // "Vantrel" inside the user's videos (pictures) folder, or inside the home folder when
    // the platform names none. Neither is created here.
    static QString defaultVideoDirectory();
    static QString defaultScreenshotDirectory();
    // "Vantrel" inside `platformFolder`, or inside the home folder when it is empty.
    static QString defaultDirectoryIn(const QString& platformFolder);

    // The folder stored under `key` when it is an absolute path that exists and is a
    // folder now; `fallback` otherwise (nothing stored, another kind stored, or the folder
    // was deleted, moved or replaced by a file). The stored value is not changed.
    static QString resolvedDirectory(const QString& key, const QString& fallback, const UserDefaults& defaults);

    // The store the preferences live in; the coordinators keep their own records there too.
    UserDefaults& store() const { return defaults_; }
    // The owner of the control panel's stored tab ("panel.tab") in the same store: the
    // panel's tab switch and the hot keys write it through this, the panel and the recorder
    // read it.
    PanelTabWatcher& panelTab() const { return *panelTab_; }

    // The usage-statistics switch straight from `defaults`: the stored Boolean, or true
    // when nothing or another kind is stored. Safe from any thread.
    static bool usageStatisticsEnabled(const UserDefaults& defaults);

    // Folders are absolute paths; nullopt means the default folder is used. Assigning a
    // relative path stores it made absolute; assigning nullopt or an empty path removes
    // the key. The stored path is kept even when that folder no longer exists.
    std::optional<QString> videoDirectory() const { return videoDirectory_; }
    void setVideoDirectory(const std::optional<QString>& path);
    std::optional<QString> screenshotDirectory() const { return screenshotDirectory_; }
    void setScreenshotDirectory(const std::optional<QString>& path);
    // The folder new recordings (screenshots) go to now: the chosen folder while it is an
    // absolute path that exists and is a folder, the default folder otherwise.
    QString videoFolder() const;
    QString screenshotFolder() const;

    int countdownSeconds() const { return countdownSeconds_; }
    void setCountdownSeconds(int seconds);
    int screenshotDelaySeconds() const { return screenshotDelaySeconds_; }
    void setScreenshotDelaySeconds(int seconds);

    bool openEditorAfterRecording() const { return openEditorAfterRecording_; }
    void setOpenEditorAfterRecording(bool on);
    bool sendsUsageStatistics() const { return sendsUsageStatistics_; }
    void setSendsUsageStatistics(bool on);

    bool launchAtLogin() const { return launchAtLogin_; }
    // Changes only the published value; the login item is left alone.
    void setLaunchAtLoginValue(bool on);
    // Sets the published value from the login item's status as it is now.
    void refreshLaunchAtLogin();
    // Registers (true) or removes (false) the login item. On success `launchAtLogin`
    // becomes the item's new status; on failure the error is returned and
    // `launchAtLogin` keeps its value.
    std::expected<void, LoginItemError> setLaunchAtLogin(bool enabled);

    // Returns the six stored preferences to their defaults: the six keys are removed,
    // then each preference is assigned its default, so afterwards the folder keys are
    // absent and the others hold 0, 0, true and true. The login item is not touched.
    void resetAll();

signals:
    void videoDirectoryChanged();
    void screenshotDirectoryChanged();
    void countdownSecondsChanged();
    void screenshotDelaySecondsChanged();
    void openEditorAfterRecordingChanged();
    void sendsUsageStatisticsChanged();
    void launchAtLoginChanged();

private:
    void storeDirectory(const char* key, std::optional<QString>& field, const std::optional<QString>& path,
                        void (AppPreferences::*notify)());
    void storeInteger(const char* key, int& field, int value, void (AppPreferences::*notify)());
    void storeBool(const char* key, bool& field, bool value, void (AppPreferences::*notify)());

    UserDefaults& defaults_;
    const LoginItem& loginItem_;
    PanelTabWatcher* panelTab_ = nullptr; // a child
    std::optional<QString> videoDirectory_;
    std::optional<QString> screenshotDirectory_;
    int countdownSeconds_ = 0;
    int screenshotDelaySeconds_ = 0;
    bool openEditorAfterRecording_ = true;
    bool sendsUsageStatistics_ = true;
    bool launchAtLogin_ = false;
};

} // namespace vantrel
