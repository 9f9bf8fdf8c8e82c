/*
 * Drives UpdateManager through the delegate callbacks its framework would call, with doubles in
 * place of the framework and the notification service. Each case builds a new Env, brings the
 * manager to a starting state, makes one callback and lets the queued main-thread work run before
 * anything is compared. What is compared is the manager's blocked flag and pending version, plus
 * what the doubles recorded: notifications posted or removed, checks asked for, answers given. A
 * second test covers change signals, an unconfigured framework and a manager built without one.
 */
#include "services/update/support/UpdateDoubles.h"

#include "services/UpdateManager.h"
#include "support/LogCapture.h"

#include <QCoreApplication>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace vantrel;
using namespace vantrel::test;

namespace {

// The manager owns both doubles; the raw pointers only look into them, so they are good for as
// long as `updates` lives.
struct Env {
    FakeFramework* framework = nullptr;
    RecordingNotifications* notifications = nullptr;
    std::unique_ptr<UpdateManager> updates;
    bool answer = false;    // what a question callback answered
    bool completed = false; // a response's completion ran

    // The raw pointers are taken before the moves, because `f` and `n` are null afterwards.
    Env()
    {
        auto f = std::make_unique<FakeFramework>();
        auto n = std::make_unique<RecordingNotifications>();
        framework = f.get();
        notifications = n.get();
        updates = std::make_unique<UpdateManager>(std::move(f), std::move(n));
    }
    // Dereferences the delegate the manager handed to the framework, so it must be set by then;
    // the table test asserts that before its first use.
    UpdateFrameworkDelegate& d() const { return *framework->delegate; }
    // Lets the manager's main-thread tasks run.
    static void settle() { QCoreApplication::processEvents(); }
};

UpdateItem item(const char* version, bool critical = false)
{
    UpdateItem it;
    it.displayVersion = QString::fromLatin1(version);
    it.critical = critical;
    return it;
}

// The state of a check the user did not ask for: the first member, false here, says whether the
// user started it. Stage 0 leads to the "Click to see" text, downloadedStage to the "Downloaded"
// one.
UserUpdateState scheduled(int stage = 0)
{
    return {false, stage};
}

} // namespace

TEST(UpdateManager, CallbacksAsOneTable)
{
    // The members from `checks` on have defaults, so a row may stop after `removed`. A row that
    // expects `answer` to be true has to spell out `checks` and `logLine` as well, since the
    // values are matched by position.
    struct Row {
        const char* name;
        std::function<void(Env&)> given; // the state before
        std::function<void(Env&)> act;   // the callback
        bool blocked;
        // Empty means that no version is pending, as after foundNoUpdate().
        std::optional<QString> pending;
        QStringList postedBodies; // notifications added under "app.vantrel.update"
        QStringList removed;
        int checks = 0;
        const char* logLine = nullptr; // a line the category must show
        bool answer = false;
    };
    const auto none = [](Env&) {};
    // Settles before returning, so the row's own callback meets a manager that is already blocked
    // and not one with the change still queued.
    const auto blockedAt3 = [](Env& e) {
        e.d().foundValidUpdate(item("3.0", true));
        Env::settle();
    };
    const auto pendingAt2 = [](Env& e) {
        e.d().foundValidUpdate(item("2.0"));
        Env::settle();
    };
    const QString browse = QStringLiteral("Click to see what is new and update.");
    // Blocking outlasts a later ordinary item: after critical 3.0, finding 3.1 moves the pending
    // version to 3.1 but leaves the manager blocked. foundNoUpdate() clears both, while the end of
    // a session clears the pending version only when the manager is not blocked.
    const Row rows[] = {
        {"1: found, not critical", none, [](Env& e) { e.d().foundValidUpdate(item("2.0")); }, false, "2.0", {}, {}},
        {"1: found, critical", none, [](Env& e) { e.d().foundValidUpdate(item("3.0", true)); }, true, "3.0", {}, {}},
        {"1: found, not critical, while blocked",
         blockedAt3,
         [](Env& e) { e.d().foundValidUpdate(item("3.1")); },
         true,
         "3.1",
         {},
         {}},
        {"2: no update clears both", blockedAt3, [](Env& e) { e.d().foundNoUpdate(); }, false, std::nullopt, {}, {}},
        {"3: gentle reminders",
         none,
         [](Env& e) { e.answer = e.d().supportsGentleScheduledReminders(); },
         false,
         std::nullopt,
         {},
         {},
         0,
         nullptr,
         true},
        {"4: in focus, the framework shows it",
         none,
         [](Env& e) { e.answer = e.d().shouldShowScheduledUpdate(item("2.0"), true); },
         false,
         std::nullopt,
         {},
         {},
         0,
         nullptr,
         true},
        {"4: in the background, it does not",
         none,
         [](Env& e) { e.answer = e.d().shouldShowScheduledUpdate(item("2.0"), false); },
         false,
         std::nullopt,
         {},
         {},
         0,
         nullptr,
         false},
        {"5: shown by the framework: no notification",
         pendingAt2,
         [](Env& e) { e.d().willShowUpdate(true, item("2.0"), scheduled()); },
         false,
         "2.0",
         {},
         {}},
        {"5: user-initiated: no notification",
         pendingAt2,
         [](Env& e) {
             // The true here is the one difference from the background row that does post: a check
             // the user started needs no reminder.
             e.d().willShowUpdate(false, item("2.0"), {true, 0});
         },
         false,
         "2.0",
         {},
         {}},
        {"5: scheduled in the background: one notification",
         pendingAt2,
         [](Env& e) { e.d().willShowUpdate(false, item("2.0"), scheduled()); },
         false,
         "2.0",
         {browse},
         {}},
        {"5: already downloaded",
         pendingAt2,
         [](Env& e) { e.d().willShowUpdate(false, item("2.0"), scheduled(UserUpdateState::downloadedStage)); },
         false,
         "2.0",
         {QStringLiteral("Downloaded — click to install and relaunch.")},
         {}},
        {"5: notifications refused: only the badge",
         [](Env& e) {
             // Permission is refused before the item is found. The pending version must still
             // become 2.0, since the badge is then the one sign left to the user.
             e.notifications->granted = false;
             e.d().foundValidUpdate(item("2.0"));
         },
         [](Env& e) { e.d().willShowUpdate(false, item("2.0"), scheduled()); },
         false,
         "2.0",
         {},
         {},
         0,
         "Không có quyền thông báo — chỉ hiện badge trong app."},
        {"5: asking fails",
         [](Env& e) {
             // No item is found in this setup, so the pending version stays empty:
             // willShowUpdate() alone does not set it.
             e.notifications->granted = false;
             e.notifications->authorizationError = QStringLiteral("no session bus");
         },
         [](Env& e) { e.d().willShowUpdate(false, item("2.0"), scheduled()); },
         false,
         std::nullopt,
         {},
         {},
         0,
         "Xin quyền thông báo lỗi: no session bus"},
        {"5: delivery fails",
         [](Env& e) { e.notifications->deliveryError = QStringLiteral("server gone"); },
         [](Env& e) { e.d().willShowUpdate(false, item("2.0"), scheduled()); },
         false,
         std::nullopt,
         {browse},
         {},
         0,
         "Gửi thông báo cập nhật lỗi: server gone"},
        {"6: attention removes the notification",
         pendingAt2,
         [](Env& e) { e.d().updateGotAttention(item("2.0")); },
         false,
         "2.0",
         {},
         {QStringLiteral("app.vantrel.update")}},
        {"7: finished while not blocked: badge goes",
         pendingAt2,
         [](Env& e) { e.d().willFinishUpdateSession(); },
         false,
         std::nullopt,
         {},
         {}},
        {"7: finished while blocked: the version stays",
         blockedAt3,
         [](Env& e) { e.d().willFinishUpdateSession(); },
         true,
         "3.0",
         {},
         {}},
        {"8: while active, a banner with sound",
         none,
         [](Env& e) {
             // Both flags are folded into the one answer, so the row fails if either the banner or
             // the sound is absent.
             const NotificationPresentation p = e.notifications->presentation();
             e.answer = p.banner && p.sound;
         },
         false,
         std::nullopt,
         {},
         {},
         0,
         nullptr,
         true},
        {"9: a click on ours checks",
         none,
         [](Env& e) { e.notifications->respond(QStringLiteral("app.vantrel.update"), &e.completed); },
         false,
         std::nullopt,
         {},
         {},
         1},
        {"9: a click on another does not",
         none,
         [](Env& e) { e.notifications->respond(QStringLiteral("app.vantrel.other"), &e.completed); },
         false,
         std::nullopt,
         {},
         {},
         0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Env env;
        // Checked before `given` runs, because most setups go through d(), which would dereference
        // a null delegate.
        ASSERT_NE(env.framework->delegate, nullptr) << "the manager starts the framework at once";
        row.given(env);
        // Drops what the setup posted, so the bodies below come from the callback alone. `removed`
        // and `checks` are not reset and count from the construction of Env.
        env.notifications->added.clear();
        LogCapture log("app.vantrel.update");
        row.act(env);
        // Without this the comparisons could read the state from before the callback, as its work
        // may still be queued.
        Env::settle();
        EXPECT_EQ(env.updates->isBlocked(), row.blocked);
        EXPECT_EQ(env.updates->pendingVersion(), row.pending);
        QStringList bodies;
        for (const auto& added : env.notifications->added) {
            EXPECT_EQ(added.identifier, "app.vantrel.update");
            // The title is fixed to 2.0, so a row that expects a notification has to use that
            // version.
            EXPECT_EQ(added.content.title, "Vantrel 2.0 is available");
            bodies << added.content.body;
        }
        // Compares the posts attempted, not those delivered: the row whose delivery fails still
        // expects its body here.
        EXPECT_EQ(bodies, row.postedBodies);
        EXPECT_EQ(env.notifications->removed, row.removed);
        EXPECT_EQ(env.framework->checks, row.checks);
        EXPECT_EQ(env.answer, row.answer);
        // The text must equal a whole captured line. It is read as UTF-8 because the messages hold
        // non-ASCII letters. A null logLine checks nothing; it does not demand an empty log.
        if (row.logLine) {
            EXPECT_TRUE(log.lines().contains(QString::fromUtf8(row.logLine))) << log.lines().join('\n').toStdString();
        }
        // Chosen by the name's prefix, so a renamed row would lose this check. The completion has
        // to run even for a click on another notification.
        if (QByteArray(row.name).startsWith("9:")) {
            EXPECT_TRUE(env.completed);
        }
    }
}

TEST(UpdateManager, StateChangesAreSignalledOnceAndCheckingNeedsAFeed)
{
    Env env;
    QSignalSpy blocked(env.updates.get(), &UpdateManager::isBlockedChanged);
    QSignalSpy pending(env.updates.get(), &UpdateManager::pendingVersionChanged);
    env.d().foundValidUpdate(item("3.0", true));
    // The same item again changes neither value, so each spy must still count 1 after both calls
    // are handled.
    env.d().foundValidUpdate(item("3.0", true));
    Env::settle();
    EXPECT_EQ(blocked.count(), 1);
    EXPECT_EQ(pending.count(), 1);

    EXPECT_TRUE(env.updates->canCheckForUpdates());
    env.framework->configured = false;
    EXPECT_FALSE(env.updates->canCheckForUpdates());
    env.updates->checkNow();
    // checkNow() still reaches the framework when canCheckForUpdates() is false: the count goes
    // from 0 to 1. Callers that want to hold back have to ask first.
    EXPECT_EQ(env.framework->checks, 1);

    // Without a framework nothing can be checked and nothing changes.
    UpdateManager bare;
    EXPECT_FALSE(bare.canCheckForUpdates());
    bare.checkNow();
    EXPECT_FALSE(bare.isBlocked());
}
