/*
 * Checks how AppPreferences maps its typed settings onto keys of a UserDefaults store and how it
 * mirrors the state of a LoginItem. The fixture puts the store's JSON file and the autostart
 * folder in a temporary folder, so a test starts with nothing stored. Tests work from both ends:
 * they plant raw values in the store and read them through the getters, or call the setters and
 * inspect the store, the change signals and, after a flush, a second store opened on the same
 * file. Folder tests also compare the remembered path with the one resolved against the disk.
 */
#include "app/AppPreferences.h"
#include "support/TempDefaults.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace vantrel;

namespace {

// Turns a key constant, a plain C string, into the QString that the store's calls take.
QString key(const char* k)
{
    return QString::fromLatin1(k);
}

// A fresh store and login item in temporary folders for each test.
class AppPreferencesTest : public ::testing::Test {
protected:
    QString defaultsPath() const { return dir_.filePath(QStringLiteral("defaults.json")); }
    QString autostart() const { return dir_.filePath(QStringLiteral("autostart")); }

    // Must stay the first data member: members are constructed in declaration order, and the
    // initialisers of defaults_ and loginItem_ call path helpers that read dir_. Destruction runs
    // in reverse, so the folder is removed last.
    QTemporaryDir dir_;
    UserDefaults defaults_{defaultsPath()};
    // The fixture passes only a path and does not create the folder; the refused-change test
    // relies on that to put a plain file there.
    LoginItem loginItem_{autostart(), QStringLiteral("/usr/bin/vantrel")};
};

TEST_F(AppPreferencesTest, FirstLaunchGivesTheDefaultsAndWritesNothing)
{
    // Attached before AppPreferences is constructed, so a write made by its constructor would be
    // counted too.
    QSignalSpy writes(&defaults_, &UserDefaults::changed);
    AppPreferences prefs(defaults_, loginItem_);
    EXPECT_EQ(prefs.videoDirectory(), std::nullopt);
    EXPECT_EQ(prefs.screenshotDirectory(), std::nullopt);
    EXPECT_EQ(prefs.countdownSeconds(), 0);
    EXPECT_EQ(prefs.screenshotDelaySeconds(), 0);
    EXPECT_TRUE(prefs.openEditorAfterRecording());
    EXPECT_TRUE(prefs.sendsUsageStatistics());
    EXPECT_FALSE(prefs.launchAtLogin());
    EXPECT_EQ(writes.count(), 0);
    // The signal count covers changes to the store in memory; this covers the file on disk.
    EXPECT_FALSE(QFile::exists(defaultsPath()));
}

// Each preference reads its stored value only when it has the expected kind.
TEST_F(AppPreferencesTest, StoredValuesOfTheWrongKindReadAsDefaults)
{
    // One raw value planted under a key, and the reading expected from it. The name is only for
    // the failure trace.
    struct Case {
        const char* name;
        const char* key;
        DefaultsValue stored;
        std::function<bool(const AppPreferences&)> check;
    };
    // The kind must match exactly, with no conversion: 3.0 is a whole number but a double, so the
    // countdown stays 0, and integer 0 does not mean false, so the editor flag stays at its
    // default true. An integer must also fit an int: 1 << 40 is 1,099,511,627,776, past the
    // 2,147,483,647 of 32 bits, and reads as 0.
    const Case cases[] = {
        {"folder as string", AppPreferences::videoDirectoryKey, QStringLiteral("/data/videos"),
         [](const AppPreferences& p) { return p.videoDirectory() == QStringLiteral("/data/videos"); }},
        {"folder as data", AppPreferences::videoDirectoryKey, QByteArray("/data/videos"),
         [](const AppPreferences& p) { return !p.videoDirectory(); }},
        {"empty folder string", AppPreferences::screenshotDirectoryKey, QString(),
         [](const AppPreferences& p) { return !p.screenshotDirectory(); }},
        {"countdown integer", AppPreferences::countdownSecondsKey, qint64{5},
         [](const AppPreferences& p) { return p.countdownSeconds() == 5; }},
        {"countdown double", AppPreferences::countdownSecondsKey, 3.0,
         [](const AppPreferences& p) { return p.countdownSeconds() == 0; }},
        {"countdown string", AppPreferences::countdownSecondsKey, QStringLiteral("3"),
         [](const AppPreferences& p) { return p.countdownSeconds() == 0; }},
        {"countdown beyond int", AppPreferences::countdownSecondsKey, qint64{1} << 40,
         [](const AppPreferences& p) { return p.countdownSeconds() == 0; }},
        {"delay integer", AppPreferences::screenshotDelaySecondsKey, qint64{10},
         [](const AppPreferences& p) { return p.screenshotDelaySeconds() == 10; }},
        {"delay bool", AppPreferences::screenshotDelaySecondsKey, true,
         [](const AppPreferences& p) { return p.screenshotDelaySeconds() == 0; }},
        {"editor false", AppPreferences::openEditorAfterRecordingKey, false,
         [](const AppPreferences& p) { return !p.openEditorAfterRecording(); }},
        {"editor integer 0", AppPreferences::openEditorAfterRecordingKey, qint64{0},
         [](const AppPreferences& p) { return p.openEditorAfterRecording(); }},
        {"statistics false", AppPreferences::sendUsageStatisticsKey, false,
         [](const AppPreferences& p) { return !p.sendsUsageStatistics(); }},
        {"statistics string", AppPreferences::sendUsageStatisticsKey, QStringLiteral("false"),
         [](const AppPreferences& p) { return p.sendsUsageStatistics(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row gets its own folder and store, so a value left by an earlier row cannot answer
        // for this one.
        QTemporaryDir dir;
        UserDefaults defaults(dir.filePath(QStringLiteral("defaults.json")));
        defaults.set(key(c.key), c.stored);
        AppPreferences prefs(defaults, loginItem_);
        EXPECT_TRUE(c.check(prefs));
        // Reading never rewrites what is stored.
        EXPECT_EQ(defaults.object(key(c.key)), c.stored);
    }
}

TEST_F(AppPreferencesTest, UsageStatisticsSwitchReadsStraightFromTheStore)
{
    EXPECT_TRUE(AppPreferences::usageStatisticsEnabled(defaults_));
    // Only a stored bool false turns the switch off. The text "false", the integer 0 and the bytes
    // "false" are of other kinds, so they count as no choice and the default true applies.
    const std::pair<DefaultsValue, bool> cases[] = {
        {true, true}, {false, false}, {QStringLiteral("false"), true}, {qint64{0}, true}, {QByteArray("false"), true},
    };
    for (const auto& [stored, expected] : cases) {
        defaults_.set(key(AppPreferences::sendUsageStatisticsKey), stored);
        // The index printed on failure tells which kind of value was stored.
        EXPECT_EQ(AppPreferences::usageStatisticsEnabled(defaults_), expected) << stored.index();
    }
}

TEST_F(AppPreferencesTest, EveryAssignmentIsWrittenAtOnceWithItsKind)
{
    // All six values differ from the first-launch defaults (no folder, 0, true), so a getter that
    // fell back to its default further down would be caught.
    AppPreferences prefs(defaults_, loginItem_);
    prefs.setVideoDirectory(QStringLiteral("/data/videos"));
    prefs.setScreenshotDirectory(QStringLiteral("/data/shots"));
    prefs.setCountdownSeconds(3);
    prefs.setScreenshotDelaySeconds(5);
    prefs.setOpenEditorAfterRecording(false);
    prefs.setSendsUsageStatistics(false);

    // Brings the file up to date before a second store opens it; defaults_ is still alive here, so
    // its destruction cannot be relied on for that.
    defaults_.flush();
    UserDefaults reopened(defaultsPath());
    // object() is compared with a DefaultsValue, so the kind has to survive the trip through the
    // file as well as the value: integers come back as qint64 and flags as bool.
    EXPECT_EQ(reopened.object(key(AppPreferences::videoDirectoryKey)), DefaultsValue{QStringLiteral("/data/videos")});
    EXPECT_EQ(reopened.object(key(AppPreferences::screenshotDirectoryKey)),
              DefaultsValue{QStringLiteral("/data/shots")});
    EXPECT_EQ(reopened.object(key(AppPreferences::countdownSecondsKey)), DefaultsValue{qint64{3}});
    EXPECT_EQ(reopened.object(key(AppPreferences::screenshotDelaySecondsKey)), DefaultsValue{qint64{5}});
    EXPECT_EQ(reopened.object(key(AppPreferences::openEditorAfterRecordingKey)), DefaultsValue{false});
    EXPECT_EQ(reopened.object(key(AppPreferences::sendUsageStatisticsKey)), DefaultsValue{false});

    // Reads the same file through the getters, which closes the loop from setter to disk and back.
    AppPreferences again(reopened, loginItem_);
    EXPECT_EQ(again.videoDirectory(), QStringLiteral("/data/videos"));
    EXPECT_EQ(again.screenshotDirectory(), QStringLiteral("/data/shots"));
    EXPECT_EQ(again.countdownSeconds(), 3);
    EXPECT_EQ(again.screenshotDelaySeconds(), 5);
    EXPECT_FALSE(again.openEditorAfterRecording());
    EXPECT_FALSE(again.sendsUsageStatistics());
}

TEST_F(AppPreferencesTest, AssigningNoFolderRemovesTheKey)
{
    AppPreferences prefs(defaults_, loginItem_);
    prefs.setVideoDirectory(QStringLiteral("/data/videos"));
    // Makes sure the key was there, so that its absence below is the work of the removal.
    ASSERT_TRUE(defaults_.contains(key(AppPreferences::videoDirectoryKey)));

    // Created after the first assignment, so the single signal expected belongs to clearing the
    // folder.
    QSignalSpy spy(&prefs, &AppPreferences::videoDirectoryChanged);
    prefs.setVideoDirectory(std::nullopt);
    EXPECT_FALSE(defaults_.contains(key(AppPreferences::videoDirectoryKey)));
    EXPECT_EQ(prefs.videoDirectory(), std::nullopt);
    EXPECT_EQ(spy.count(), 1);

    // Stores a folder again, since the key is already gone and the empty path needs something to
    // remove.
    prefs.setVideoDirectory(QStringLiteral("/data/videos"));
    prefs.setVideoDirectory(QString()); // an empty path means no folder as well
    EXPECT_FALSE(defaults_.contains(key(AppPreferences::videoDirectoryKey)));
}

TEST_F(AppPreferencesTest, FolderPathsAreStoredAbsoluteAndClean)
{
    AppPreferences prefs(defaults_, loginItem_);
    // The doubled slash, the "." segment and the trailing slash all drop out, leaving
    // "/data/shots".
    prefs.setScreenshotDirectory(QStringLiteral("/data//shots/./"));
    EXPECT_EQ(prefs.screenshotDirectory(), QStringLiteral("/data/shots"));
    // A relative path is anchored at the current working directory: with /work as that directory,
    // it becomes /work/relative/shots.
    prefs.setScreenshotDirectory(QStringLiteral("relative/shots"));
    EXPECT_EQ(prefs.screenshotDirectory(), QDir::current().filePath(QStringLiteral("relative/shots")));
    // The cleaning happens before the write, so the store holds the same absolute path that the
    // getter returns.
    EXPECT_EQ(defaults_.string(key(AppPreferences::screenshotDirectoryKey)), prefs.screenshotDirectory());
}

TEST_F(AppPreferencesTest, NotifySignalsFireOnlyOnRealChangesButEveryAssignmentIsWritten)
{
    AppPreferences prefs(defaults_, loginItem_);
    QSignalSpy countdown(&prefs, &AppPreferences::countdownSecondsChanged);
    QSignalSpy writes(&defaults_, &UserDefaults::changed);
    // The value goes 0 to 0, 0 to 3, then 3 to 3. Only the middle step is a change, hence one
    // notify signal, but the store reports all three writes, including the repeated ones.
    prefs.setCountdownSeconds(0);
    prefs.setCountdownSeconds(3);
    prefs.setCountdownSeconds(3);
    EXPECT_EQ(countdown.count(), 1);
    EXPECT_EQ(writes.count(), 3);
    EXPECT_EQ(defaults_.integer(key(AppPreferences::countdownSecondsKey)), 3);
}

TEST_F(AppPreferencesTest, ADeletedOrReplacedFolderResolvesToTheFallback)
{
    const QString videos = dir_.filePath(QStringLiteral("videos"));
    ASSERT_TRUE(QDir().mkpath(videos));
    const QString fallback = QStringLiteral("/fallback/Vantrel");
    AppPreferences prefs(defaults_, loginItem_);
    prefs.setVideoDirectory(videos);
    // The value under this key stays the same while the folder it names is deleted and then
    // replaced by a file.
    const QString k = key(AppPreferences::videoDirectoryKey);

    // resolvedDirectory works without an instance: it takes the path stored under the key and
    // returns it only if it names a usable folder on disk, otherwise the fallback.
    EXPECT_EQ(AppPreferences::resolvedDirectory(k, fallback, defaults_), videos);

    ASSERT_TRUE(QDir(videos).removeRecursively());
    EXPECT_EQ(AppPreferences::resolvedDirectory(k, fallback, defaults_), fallback);
    // Losing the folder affects only the resolved path. The preference and the store keep what the
    // user chose; resolving must not clear it.
    EXPECT_EQ(prefs.videoDirectory(), videos);
    EXPECT_EQ(defaults_.string(k), videos);

    // Puts a plain file at the same path, so something exists there again. Existence is not
    // enough; it has to be a directory.
    QFile file(videos);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    EXPECT_EQ(AppPreferences::resolvedDirectory(k, fallback, defaults_), fallback);

    // std::nullopt stands for a key that is absent, which the loop produces by removing it.
    struct Case {
        const char* name;
        std::optional<DefaultsValue> stored;
    };
    // "." names a directory that exists, so its refusal shows that a stored path has to be
    // absolute and not merely present on disk.
    const Case others[] = {
        {"nothing stored", std::nullopt},
        {"empty string", QString()},
        {"relative path", QStringLiteral(".")},
        {"another kind", qint64{1}},
    };
    for (const Case& c : others) {
        SCOPED_TRACE(c.name);
        if (c.stored)
            defaults_.set(k, *c.stored);
        else
            defaults_.remove(k);
        EXPECT_EQ(AppPreferences::resolvedDirectory(k, fallback, defaults_), fallback);
    }
}

// The folders new files go to follow the chosen folder while it is usable, and the
// default folder otherwise, whatever happened to the chosen one since.
TEST_F(AppPreferencesTest, SaveFoldersFallBackToTheDefaultsUnlessTheChosenFolderExists)
{
    const QString folder = dir_.filePath(QStringLiteral("chosen"));
    const QString file = dir_.filePath(QStringLiteral("a-file"));
    ASSERT_TRUE(QDir().mkpath(folder));
    QFile touch(file);
    ASSERT_TRUE(touch.open(QIODevice::WriteOnly));
    touch.close();
    // An empty expected path stands for the default folder, which differs between videos and
    // screenshots and so cannot be one value in the table. The trailing-slash row expects the path
    // without the slash, so a raw stored path is cleaned on reading too.
    const struct {
        const char* name;
        std::optional<QString> stored;
        QString expected;
    } cases[] = {
        {"nothing chosen", std::nullopt, {}},
        {"existing folder", folder, folder},
        {"folder with a trailing slash", folder + QLatin1Char('/'), folder},
        {"a file", file, {}},
        {"a folder that is gone", dir_.filePath(QStringLiteral("gone")), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Puts the same value under both keys, so one row checks both getters.
        for (const char* k : {AppPreferences::videoDirectoryKey, AppPreferences::screenshotDirectoryKey}) {
            if (c.stored)
                defaults_.set(key(k), *c.stored);
            else
                defaults_.remove(key(k));
        }
        // The rows write to the store directly and not through a setter, so a new instance is
        // built after each change to read it.
        const AppPreferences prefs(defaults_, loginItem_);
        EXPECT_EQ(prefs.videoFolder(), c.expected.isEmpty() ? AppPreferences::defaultVideoDirectory() : c.expected);
        EXPECT_EQ(prefs.screenshotFolder(),
                  c.expected.isEmpty() ? AppPreferences::defaultScreenshotDirectory() : c.expected);
    }
    // A folder chosen while the preferences live is used at once.
    AppPreferences prefs(defaults_, loginItem_);
    // Here the choice goes through the setter of an existing instance, unlike in the rows above.
    prefs.setVideoDirectory(folder);
    EXPECT_EQ(prefs.videoFolder(), folder);
}

TEST_F(AppPreferencesTest, ResetAllRemovesTheKeysThenAssignsEachDefault)
{
    AppPreferences prefs(defaults_, loginItem_);
    // Switched on so that the end of the test can tell "left alone" from "reset to off".
    ASSERT_TRUE(prefs.setLaunchAtLogin(true).has_value());
    // From here each of the six stored preferences is moved off its default, otherwise the reset
    // would not change it and its signal would stay silent.
    prefs.setVideoDirectory(QStringLiteral("/data/videos"));
    prefs.setScreenshotDirectory(QStringLiteral("/data/shots"));
    prefs.setCountdownSeconds(3);
    prefs.setScreenshotDelaySeconds(10);
    prefs.setOpenEditorAfterRecording(false);
    prefs.setSendsUsageStatistics(false);

    // The spies start after the setup, so they count only what resetAll() causes.
    QSignalSpy video(&prefs, &AppPreferences::videoDirectoryChanged);
    QSignalSpy shots(&prefs, &AppPreferences::screenshotDirectoryChanged);
    QSignalSpy countdown(&prefs, &AppPreferences::countdownSecondsChanged);
    QSignalSpy delay(&prefs, &AppPreferences::screenshotDelaySecondsChanged);
    QSignalSpy editor(&prefs, &AppPreferences::openEditorAfterRecordingChanged);
    QSignalSpy statistics(&prefs, &AppPreferences::sendsUsageStatisticsChanged);
    QSignalSpy login(&prefs, &AppPreferences::launchAtLoginChanged);
    QSignalSpy writes(&defaults_, &UserDefaults::changed);

    prefs.resetAll();

    // Removing a key and then assigning its default makes two writes but must notify once per
    // preference.
    for (QSignalSpy* spy : {&video, &shots, &countdown, &delay, &editor, &statistics})
        EXPECT_EQ(spy->count(), 1);
    EXPECT_EQ(login.count(), 0);

    // The six removals in order, then the six write-throughs in order (the folders'
    // write-through is another removal).
    QStringList order;
    // The first argument of UserDefaults::changed is the key, which turns the recorded signals
    // into a list of keys in write order.
    for (const auto& args : writes)
        order << args.at(0).toString();
    const QStringList six{
        key(AppPreferences::videoDirectoryKey),           key(AppPreferences::screenshotDirectoryKey),
        key(AppPreferences::countdownSecondsKey),         key(AppPreferences::screenshotDelaySecondsKey),
        key(AppPreferences::openEditorAfterRecordingKey), key(AppPreferences::sendUsageStatisticsKey)};
    // Adding the lists gives twelve entries, so a missing or extra write fails as well as a
    // swapped one. The second removal of a folder key is reported although the key is already
    // gone.
    EXPECT_EQ(order, six + six);

    defaults_.flush();
    UserDefaults reopened(defaultsPath());
    // Having no folder is expressed by the absence of the key, while the other four preferences
    // end up with their defaults written out explicitly.
    EXPECT_FALSE(reopened.contains(key(AppPreferences::videoDirectoryKey)));
    EXPECT_FALSE(reopened.contains(key(AppPreferences::screenshotDirectoryKey)));
    EXPECT_EQ(reopened.object(key(AppPreferences::countdownSecondsKey)), DefaultsValue{qint64{0}});
    EXPECT_EQ(reopened.object(key(AppPreferences::screenshotDelaySecondsKey)), DefaultsValue{qint64{0}});
    EXPECT_EQ(reopened.object(key(AppPreferences::openEditorAfterRecordingKey)), DefaultsValue{true});
    EXPECT_EQ(reopened.object(key(AppPreferences::sendUsageStatisticsKey)), DefaultsValue{true});

    EXPECT_EQ(prefs.videoDirectory(), std::nullopt);
    EXPECT_EQ(prefs.countdownSeconds(), 0);
    EXPECT_TRUE(prefs.sendsUsageStatistics());
    // The login item is not touched.
    EXPECT_TRUE(prefs.launchAtLogin());
    // Asks the item itself, since the getter above only shows the mirrored value.
    EXPECT_EQ(loginItem_.status(), LoginItemStatus::enabled);
}

TEST_F(AppPreferencesTest, ResetAllFromDefaultsStillStoresTheFourValues)
{
    AppPreferences prefs(defaults_, loginItem_);
    QSignalSpy countdown(&prefs, &AppPreferences::countdownSecondsChanged);
    prefs.resetAll();
    // Nothing differs from the defaults, so no change is announced, yet the defaults are still
    // written below.
    EXPECT_EQ(countdown.count(), 0);
    EXPECT_EQ(defaults_.integer(key(AppPreferences::countdownSecondsKey)), 0);
    EXPECT_EQ(defaults_.boolValue(key(AppPreferences::sendUsageStatisticsKey)), true);
    EXPECT_FALSE(defaults_.contains(key(AppPreferences::videoDirectoryKey)));
}

TEST_F(AppPreferencesTest, LaunchAtLoginFollowsTheLoginItem)
{
    {
        // The inner scope ends this instance, so the next one can learn the state only from the
        // login item.
        AppPreferences prefs(defaults_, loginItem_);
        QSignalSpy spy(&prefs, &AppPreferences::launchAtLoginChanged);
        ASSERT_TRUE(prefs.setLaunchAtLogin(true).has_value());
        EXPECT_TRUE(prefs.launchAtLogin());
        EXPECT_EQ(spy.count(), 1);
        EXPECT_EQ(loginItem_.status(), LoginItemStatus::enabled);
    }
    // A new instance reads the item's status; nothing about it is stored in the defaults.
    AppPreferences prefs(defaults_, loginItem_);
    EXPECT_TRUE(prefs.launchAtLogin());
    EXPECT_FALSE(QFile::exists(defaultsPath()));

    // Switching off has to take the registration away again, not just change the mirrored flag.
    ASSERT_TRUE(prefs.setLaunchAtLogin(false).has_value());
    EXPECT_FALSE(prefs.launchAtLogin());
    EXPECT_EQ(loginItem_.status(), LoginItemStatus::notRegistered);
}

TEST_F(AppPreferencesTest, RefusedLoginItemChangeKeepsThePublishedValue)
{
    // Opening for writing creates an empty file at the path the login item needs as a folder, so
    // registering fails with cannotCreateFolder.
    QFile blocker(autostart());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly)); // a file where the folder should be
    blocker.close();

    AppPreferences prefs(defaults_, loginItem_);
    QSignalSpy spy(&prefs, &AppPreferences::launchAtLoginChanged);
    const auto result = prefs.setLaunchAtLogin(true);
    // Has to stop the test here, because error() may only be read from a result that holds one.
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, LoginItemError::Kind::cannotCreateFolder);
    EXPECT_FALSE(result.error().message().isEmpty());
    // The value is published only after the login item has accepted the change, so a refusal
    // leaves it false and sends no signal.
    EXPECT_FALSE(prefs.launchAtLogin());
    EXPECT_EQ(spy.count(), 0);
}

TEST_F(AppPreferencesTest, AssigningTheMirrorLeavesTheLoginItemAlone)
{
    AppPreferences prefs(defaults_, loginItem_);
    QSignalSpy spy(&prefs, &AppPreferences::launchAtLoginChanged);
    // Sets the in-memory value alone, so it disagrees with the item, still not registered, until
    // refreshLaunchAtLogin() reads the real status back.
    prefs.setLaunchAtLoginValue(true);
    EXPECT_TRUE(prefs.launchAtLogin());
    EXPECT_EQ(loginItem_.status(), LoginItemStatus::notRegistered);
    prefs.refreshLaunchAtLogin();
    EXPECT_FALSE(prefs.launchAtLogin());
    // One signal for false to true by the assignment, one for true to false by the refresh.
    EXPECT_EQ(spy.count(), 2);
}

TEST(AppPreferencesStatic, DelayChoicesAreTheSettingsWindowsList)
{
    // The outer parentheses keep the commas of the array from being read as separators between
    // macro arguments.
    EXPECT_EQ(AppPreferences::delayChoices, (std::array<int, 4>{0, 3, 5, 10}));
}

TEST(AppPreferencesStatic, DefaultFoldersAreVantrelInsideThePlatformFolders)
{
    const QString movies = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    // With an empty location the expectation below would be "/Vantrel", while the code would use
    // the home folder, so the comparison makes sense only past this point.
    ASSERT_FALSE(movies.isEmpty());
    EXPECT_EQ(AppPreferences::defaultVideoDirectory(), movies + QStringLiteral("/Vantrel"));
    EXPECT_EQ(AppPreferences::defaultScreenshotDirectory(), pictures + QStringLiteral("/Vantrel"));
    // With no platform folder, the home folder takes its place.
    EXPECT_EQ(AppPreferences::defaultDirectoryIn(QString()), QDir::homePath() + QStringLiteral("/Vantrel"));
    // Naming a folder does not create it.
    EXPECT_FALSE(QFileInfo::exists(AppPreferences::defaultDirectoryIn(QStringLiteral("/nonexistent-parent"))));
}

} // namespace
