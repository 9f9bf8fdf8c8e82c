// The platform's checks against real parts: the session's PulseAudio, file-system device
// folders, private D-Bus buses and programs on PATH.

#include "platform/PermissionChecks.h"
#include "platform/SessionBus.h"
#include "support/FileBytes.h"
#include "support/SoundServer.h"
#include "support/desktop/DesktopBus.h"
#include "support/desktop/SilentBus.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

using namespace vantrel;
using Outcome = PermissionCheck::Outcome;

namespace {

// Sets an environment variable for one scope and puts the old value back.
class EnvOverride {
public:
    EnvOverride(const char* name, const QByteArray& value) : name_(name)
    {
        if (qEnvironmentVariableIsSet(name))
            previous_ = qgetenv(name);
        qputenv(name, value);
    }
    // A variable that did not exist before is removed again, since being unset differs from being
    // empty; an empty previous_ marks that case.
    ~EnvOverride()
    {
        if (previous_)
            qputenv(name_, *previous_);
        else
            qunsetenv(name_);
    }

private:
    // Kept as a pointer and read again in the destructor, so the name must outlive the object; the
    // callers pass string literals.
    const char* name_;
    std::optional<QByteArray> previous_;
};

// --- Microphone --------------------------------------------------------------------------

TEST(MicrophoneCheckTest, OnlyTheSinksMonitorIsNoMicrophone)
{
    // The session's server has a null sink, whose monitor is a source, and no microphone.
    const auto sources = test::pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sources")});
    ASSERT_TRUE(sources) << "no sound server in the test session";
    // There must be a monitor source, so that the absent below comes from leaving monitors out and
    // not from an empty list.
    ASSERT_TRUE(sources->contains(QStringLiteral(".monitor")));

    const PermissionCheck check = PermissionChecks::microphone();
    EXPECT_EQ(check.outcome, Outcome::absent);
    EXPECT_EQ(check.reason, "The sound server has no microphone.");
}

TEST(MicrophoneCheckTest, ANullSourceIsAMicrophoneUntilItIsUnloaded)
{
    test::NullMicrophone microphone(QStringLiteral("vantrel_probe_mic"), QStringLiteral("Probe_microphone"));
    ASSERT_TRUE(microphone.loaded());
    // Compared as a whole: an allowed check also carries no reason.
    EXPECT_EQ(PermissionChecks::microphone(), (PermissionCheck{Outcome::allowed, {}}));

    microphone.unload();
    // The answer follows the server's present state, so the same call changes once the source is
    // gone.
    EXPECT_EQ(PermissionChecks::microphone().outcome, Outcome::absent);
}

TEST(MicrophoneCheckTest, NoServerIsRefusedAndNoneIsStarted)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString socket = folder.filePath(QStringLiteral("no-server"));
    // Points the client at a socket path where nothing listens. The folder outlives the override,
    // which puts the old server back before the folder is removed.
    EnvOverride server("PULSE_SERVER", ("unix:" + socket).toUtf8());

    const PermissionCheck check = PermissionChecks::microphone();
    EXPECT_EQ(check.outcome, Outcome::refused);
    EXPECT_TRUE(check.reason.startsWith("No sound server answers")) << check.reason.toStdString();
    EXPECT_FALSE(QFile::exists(socket)); // nothing was spawned there
}

// --- Camera ------------------------------------------------------------------------------

TEST(CameraCheckTest, TheCaptureNodesDecide)
{
    struct Case {
        const char* name;
        QStringList files;     // plain files made in the folder
        QStringList deadLinks; // links to nothing: nodes this user cannot open
        Outcome expected;
    };
    // Only names of video followed by a number count: videoX and video-notes.txt are passed over
    // as audio0 is. A plain file can be opened and so acts as a usable node; one such node is
    // enough, even beside an unusable one.
    const Case cases[] = {
        {"empty folder", {}, {}, Outcome::absent},
        {"no video node", {"video-notes.txt", "videoX", "audio0"}, {}, Outcome::absent},
        {"a usable node", {"video0"}, {}, Outcome::allowed},
        {"only an unusable node", {}, {"video0"}, Outcome::refused},
        {"one unusable, one usable", {"video2"}, {"video1"}, Outcome::allowed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        for (const QString& name : c.files) {
            QFile file(folder.filePath(name));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
        // The target does not exist, so the name is in the folder but opening it fails, even for a
        // user whom permission bits would not stop.
        for (const QString& name : c.deadLinks)
            ASSERT_TRUE(QFile::link(folder.filePath(QStringLiteral("gone")), folder.filePath(name)));

        const PermissionCheck check = PermissionChecks::camera(folder.path());
        EXPECT_EQ(check.outcome, c.expected);
        // A reason is given exactly when the outcome is not allowed.
        EXPECT_EQ(check.reason.isEmpty(), c.expected == Outcome::allowed);
        if (c.expected == Outcome::refused) {
            EXPECT_TRUE(check.reason.contains(folder.path()));
        }
    }
}

TEST(CameraCheckTest, TheTestMachineHasNoCamera)
{
    // The answer depends on the hardware, so the test runs only where /dev has no video entry;
    // QDir::System is needed to list device nodes.
    if (!QDir(QStringLiteral("/dev")).entryList({QStringLiteral("video*")}, QDir::System).isEmpty())
        GTEST_SKIP() << "this machine has a camera";
    const PermissionCheck check = PermissionChecks::camera();
    EXPECT_EQ(check.outcome, Outcome::absent);
    EXPECT_EQ(check.reason, "No camera is connected.");
}

// --- Notifications -----------------------------------------------------------------------

TEST(NotificationServerCheckTest, AnOwnerOfTheNotificationNameIsAServer)
{
    // A bus of the test's own, so a notification service on the real desktop cannot influence the
    // answer.
    test::PrivateSessionBus bus;
    ASSERT_TRUE(bus.start()) << bus.error().toStdString();

    // The bus works but nobody owns the name; a bus that cannot be reached gives another reason,
    // as the NoBusIsRefused test shows.
    const PermissionCheck none = PermissionChecks::notificationServer(bus.address());
    EXPECT_EQ(none.outcome, Outcome::refused);
    EXPECT_EQ(none.reason, "No notification service runs on this desktop.");

    // A stand-in server takes the name on the test's own bus.
    QDBusConnection server = QDBusConnection::connectToBus(bus.address(), QStringLiteral("fake-notification-server"));
    ASSERT_TRUE(server.isConnected());
    ASSERT_TRUE(server.registerService(QStringLiteral("org.freedesktop.Notifications")));
    EXPECT_EQ(PermissionChecks::notificationServer(bus.address()), (PermissionCheck{Outcome::allowed, {}}));

    // Giving the name up turns the answer back, so an earlier result must not be reused.
    server.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
    EXPECT_EQ(PermissionChecks::notificationServer(bus.address()).outcome, Outcome::refused);
    // Qt keeps named connections for the whole process, so this one has to be closed by its name.
    QDBusConnection::disconnectFromBus(QStringLiteral("fake-notification-server"));
}

TEST(NotificationServerCheckTest, NoBusIsRefused)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // The folder exists but the socket in it does not, so there is nothing to connect to.
    const PermissionCheck check = PermissionChecks::notificationServer(QStringLiteral("unix:path=")
                                                                       + folder.filePath(QStringLiteral("no-bus")));
    EXPECT_EQ(check.outcome, Outcome::refused);
    EXPECT_EQ(check.reason, "The desktop's session bus cannot be reached.");
}

// --- Settings panels ---------------------------------------------------------------------

// A folder first on PATH, where a test puts a settings program named "fake-settings".
class SettingsPanelTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(folder.isValid()); }

    // Puts the program there: it writes what the shell makes of `words` to the record, all at
    // once so that the file is whole when it appears.
    bool install(const char* words)
    {
        // The words go into double quotes unescaped, so the shell expands "$@" or a variable when
        // the program runs, not when it is written.
        return test::writeExecutable(folder.filePath(QStringLiteral("fake-settings")),
                                     QStringLiteral("#!/bin/sh\necho \"%1\" > '%2.part' && mv '%2.part' '%2'\n")
                                         .arg(QLatin1String(words), record)
                                         .toUtf8());
    }

    // What the program wrote, once it has; nothing if it never ran.
    QByteArray started() const
    {
        // The panel runs as a separate process, so its record is awaited; an empty result stands
        // for a program that never wrote.
        if (!QTest::qWaitFor([&] { return QFile::exists(record); }, 20000))
            return {};
        QFile file(record);
        return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed() : QByteArray();
    }

    // The order of the members matters: record and path are derived from folder, and on the way
    // out PATH is put back before the folder is deleted.
    QTemporaryDir folder;
    const QString record = folder.filePath(QStringLiteral("started.txt"));
    // The system folders stay on PATH because the script calls mv.
    EnvOverride path{"PATH", folder.path().toUtf8() + ":/usr/bin:/bin"};
};

TEST_F(SettingsPanelTest, TheFirstInstalledPanelIsStarted)
{
    ASSERT_TRUE(install("$@"));

    using Panel = PermissionChecks::SettingsPanel;
    // An empty list and a list without an installed program both report failure and start nothing.
    EXPECT_FALSE(PermissionChecks::openSettingsPanel({}));
    EXPECT_FALSE(PermissionChecks::openSettingsPanel({Panel{QStringLiteral("vantrel-no-such-panel"), {}}}));
    EXPECT_FALSE(QFile::exists(record));

    // The first candidate is not installed and is skipped together with its argument: the record
    // must read sound --input, without wrong.
    EXPECT_TRUE(PermissionChecks::openSettingsPanel(
        {Panel{QStringLiteral("vantrel-no-such-panel"), {QStringLiteral("wrong")}},
         Panel{QStringLiteral("fake-settings"), {QStringLiteral("sound"), QStringLiteral("--input")}}}));
    EXPECT_EQ(started(), "sound --input");
}

// A session bus set aside for this process is not the panel's: it starts on the one the
// session gave.
TEST_F(SettingsPanelTest, APanelStartsOnTheSessionsBusWhereThisProcessSetItAside)
{
    ASSERT_TRUE(install("$DBUS_SESSION_BUS_ADDRESS"));
    vantrel::test::SilentBus bus;
    ASSERT_TRUE(bus.isListening());
    // Has to be in place before setAsideIfSilent, which is expected to return this very address
    // after waiting at most half a second for a reply.
    EnvOverride address("DBUS_SESSION_BUS_ADDRESS", bus.address().toUtf8());
    ASSERT_EQ(SessionBus::setAsideIfSilent(std::chrono::milliseconds(500)), bus.address());

    EXPECT_TRUE(PermissionChecks::openSettingsPanel({{QStringLiteral("fake-settings"), {}}}));
    // The program echoes the variable from its own environment, so this is the address the started
    // process really received.
    EXPECT_EQ(started(), bus.address().toUtf8());
}

} // namespace
