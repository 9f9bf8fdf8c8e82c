/*
 * Keeps the preferences in memory as fields that are loaded once from the store at construction
 * and served by the getters from then on. The public setters for stored preferences go through
 * storeDirectory(), storeInteger() or storeBool(), which update the field, emit the signal if the
 * value differs and then write the key. A change made to the store behind this object's back is
 * therefore not seen by the getters. The login state takes a separate path: it is read from the
 * login item and never written to the store.
 */
#include "app/AppPreferences.h"

#include "app/PanelTabWatcher.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <limits>

namespace vantrel {

namespace {

QString keyString(const char* key)
{
    return QString::fromLatin1(key);
}

std::optional<QString> storedDirectory(const UserDefaults& defaults, const char* key)
{
    auto path = defaults.string(keyString(key));
    // An empty string counts as nothing stored; normalisedDirectory() does the same for assigned
    // paths, so a folder field is either nullopt or non-empty text.
    if (!path || path->isEmpty())
        return std::nullopt;
    return path;
}

// An integer preference; another kind, or a number an int cannot hold, reads as 0.
int storedSeconds(const UserDefaults& defaults, const char* key)
{
    const auto value = defaults.integer(keyString(key));
    // The range is tested before the cast: a stored 3000000000 reads as 0 instead of wrapping to a
    // negative number.
    if (!value || *value < std::numeric_limits<int>::min() || *value > std::numeric_limits<int>::max())
        return 0;
    return static_cast<int>(*value);
}

// `path` while it is an absolute path to a folder that exists now, else `fallback`.
QString existingFolderOr(const std::optional<QString>& path, const QString& fallback)
{
    if (!path || path->isEmpty())
        return fallback;
    const QFileInfo info(*path);
    // A relative path is turned down even if it exists, since it would depend on the working
    // directory of the moment.
    if (!info.isAbsolute() || !info.isDir())
        return fallback;
    return QDir::cleanPath(*path);
}

// Does not ask whether the folder exists. With /home/u as the working directory, "clips/../out"
// becomes /home/u/out.
std::optional<QString> normalisedDirectory(const std::optional<QString>& path)
{
    if (!path || path->isEmpty())
        return std::nullopt;
    return QDir::cleanPath(QFileInfo(*path).absoluteFilePath());
}

} // namespace

// Folder paths are taken over as stored, without normalising. If the store holds "/a/b/",
// assigning that same text later compares "/a/b" with "/a/b/" and counts as a change. An absent
// Boolean reads as true.
AppPreferences::AppPreferences(UserDefaults& defaults, const LoginItem& loginItem, QObject* parent)
    : QObject(parent),
      defaults_(defaults),
      loginItem_(loginItem),
      panelTab_(new PanelTabWatcher(defaults, this)),
      videoDirectory_(storedDirectory(defaults, videoDirectoryKey)),
      screenshotDirectory_(storedDirectory(defaults, screenshotDirectoryKey)),
      countdownSeconds_(storedSeconds(defaults, countdownSecondsKey)),
      screenshotDelaySeconds_(storedSeconds(defaults, screenshotDelaySecondsKey)),
      openEditorAfterRecording_(defaults.boolValue(keyString(openEditorAfterRecordingKey)).value_or(true)),
      sendsUsageStatistics_(usageStatisticsEnabled(defaults)),
      launchAtLogin_(loginItem.status() == LoginItemStatus::enabled)
{
}

QString AppPreferences::defaultDirectoryIn(const QString& platformFolder)
{
    const QString base = platformFolder.isEmpty() ? QDir::homePath() : platformFolder;
    return QDir(base).filePath(QStringLiteral("Vantrel"));
}

QString AppPreferences::defaultVideoDirectory()
{
    return defaultDirectoryIn(QStandardPaths::writableLocation(QStandardPaths::MoviesLocation));
}

QString AppPreferences::defaultScreenshotDirectory()
{
    return defaultDirectoryIn(QStandardPaths::writableLocation(QStandardPaths::PicturesLocation));
}

QString AppPreferences::resolvedDirectory(const QString& key, const QString& fallback, const UserDefaults& defaults)
{
    return existingFolderOr(defaults.string(key), fallback);
}

QString AppPreferences::videoFolder() const
{
    // The disk is checked on each call, so a chosen folder that disappears gives way to the
    // default and is used again once it is back.
    return existingFolderOr(videoDirectory_, defaultVideoDirectory());
}

QString AppPreferences::screenshotFolder() const
{
    return existingFolderOr(screenshotDirectory_, defaultScreenshotDirectory());
}

bool AppPreferences::usageStatisticsEnabled(const UserDefaults& defaults)
{
    return defaults.boolValue(keyString(sendUsageStatisticsKey)).value_or(true);
}

void AppPreferences::storeDirectory(const char* key, std::optional<QString>& field, const std::optional<QString>& path,
                                    void (AppPreferences::*notify)())
{
    // Normalised before the comparison, so another spelling of the folder already held emits
    // nothing.
    const auto value = normalisedDirectory(path);
    const bool changed = value != field;
    field = value;
    // The field is set before the signal and the key is written after it: a directly connected
    // slot gets the new value from the getter, but still finds the old one in the store.
    if (changed)
        emit(this->*notify)();
    if (value)
        defaults_.set(keyString(key), *value);
    else
        defaults_.remove(keyString(key));
}

void AppPreferences::storeInteger(const char* key, int& field, int value, void (AppPreferences::*notify)())
{
    const bool changed = value != field;
    field = value;
    if (changed)
        emit(this->*notify)();
    // Written even when nothing changed: assigning 0 on a fresh store emits no signal, yet the key
    // exists afterwards. The number is not checked against delayChoices.
    defaults_.set(keyString(key), qint64{value});
}

void AppPreferences::storeBool(const char* key, bool& field, bool value, void (AppPreferences::*notify)())
{
    const bool changed = value != field;
    field = value;
    if (changed)
        emit(this->*notify)();
    defaults_.set(keyString(key), value);
}

void AppPreferences::setVideoDirectory(const std::optional<QString>& path)
{
    storeDirectory(videoDirectoryKey, videoDirectory_, path, &AppPreferences::videoDirectoryChanged);
}

void AppPreferences::setScreenshotDirectory(const std::optional<QString>& path)
{
    storeDirectory(screenshotDirectoryKey, screenshotDirectory_, path, &AppPreferences::screenshotDirectoryChanged);
}

void AppPreferences::setCountdownSeconds(int seconds)
{
    storeInteger(countdownSecondsKey, countdownSeconds_, seconds, &AppPreferences::countdownSecondsChanged);
}

void AppPreferences::setScreenshotDelaySeconds(int seconds)
{
    storeInteger(screenshotDelaySecondsKey, screenshotDelaySeconds_, seconds,
                 &AppPreferences::screenshotDelaySecondsChanged);
}

void AppPreferences::setOpenEditorAfterRecording(bool on)
{
    storeBool(openEditorAfterRecordingKey, openEditorAfterRecording_, on,
              &AppPreferences::openEditorAfterRecordingChanged);
}

void AppPreferences::setSendsUsageStatistics(bool on)
{
    storeBool(sendUsageStatisticsKey, sendsUsageStatistics_, on, &AppPreferences::sendsUsageStatisticsChanged);
}

void AppPreferences::setLaunchAtLoginValue(bool on)
{
    // With no key to write, an equal value leaves nothing to do here, unlike in the store helpers.
    if (on == launchAtLogin_)
        return;
    launchAtLogin_ = on;
    emit launchAtLoginChanged();
}

void AppPreferences::refreshLaunchAtLogin()
{
    // Any status other than enabled is published as false.
    setLaunchAtLoginValue(loginItem_.status() == LoginItemStatus::enabled);
}

std::expected<void, LoginItemError> AppPreferences::setLaunchAtLogin(bool enabled)
{
    auto result = loginItem_.setEnabled(enabled);
    if (!result)
        return result;
    // Reads the status back instead of trusting `enabled`, so the published value is what the
    // login item itself reports.
    refreshLaunchAtLogin();
    return {};
}

void AppPreferences::resetAll()
{
    // All six keys go first, so a slot that runs during the setters below finds none of the old
    // values in the store.
    for (const char* key : {videoDirectoryKey, screenshotDirectoryKey, countdownSecondsKey, screenshotDelaySecondsKey,
                            openEditorAfterRecordingKey, sendUsageStatisticsKey})
        defaults_.remove(keyString(key));
    // Removing keys does not touch the fields, so the setters are needed to reset them and to
    // notify. A countdown of 5 emits its signal here; one already at 0 is only written again.
    setVideoDirectory(std::nullopt);
    setScreenshotDirectory(std::nullopt);
    setCountdownSeconds(0);
    setScreenshotDelaySeconds(0);
    setOpenEditorAfterRecording(true);
    setSendsUsageStatistics(true);
}

} // namespace vantrel

#include "moc_AppPreferences.cpp"
