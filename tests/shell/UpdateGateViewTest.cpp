#include "shell/UpdateGateView.h"

#include "services/UpdateManager.h"
#include "services/update/support/UpdateDoubles.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace vantrel;

namespace {

// An update manager whose framework the test drives.
struct BlockedUpdates {
    BlockedUpdates()
    {
        auto fake = std::make_unique<test::FakeFramework>();
        framework = fake.get();
        updates = std::make_unique<UpdateManager>(std::move(fake), nullptr);
    }
    void block(const char* version)
    {
        UpdateItem item;
        item.displayVersion = QString::fromLatin1(version);
        item.critical = true;
        framework->delegate->foundValidUpdate(item);
        ASSERT_TRUE(QTest::qWaitFor([&] { return updates->isBlocked(); }, 10000));
    }

    test::FakeFramework* framework = nullptr;
    std::unique_ptr<UpdateManager> updates;
};

} // namespace

TEST(UpdateGateView, NamesTheRunningAndTheRequiredVersion)
{
    BlockedUpdates blocked;
    UpdateGateView gate(*blocked.updates);
    const QString running = UpdateManager::currentVersion();
    // Not known yet: the newest version is asked for.
    EXPECT_EQ(gate.messageLabel()->text(),
              "Version " + running + " is no longer supported. Update to the newest version to keep using the app.");
    blocked.block("3.0");
    EXPECT_EQ(gate.messageLabel()->text(),
              "Version " + running + " is no longer supported. Update to 3.0 to keep using the app.");
    EXPECT_TRUE(gate.messageLabel()->wordWrap());
}

TEST(UpdateGateView, ReturnAndTheButtonUpdateNowQuitQuits)
{
    BlockedUpdates blocked;
    blocked.block("3.0");
    UpdateGateView gate(*blocked.updates);
    gate.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&gate));

    gate.updateButton()->click();
    EXPECT_EQ(blocked.framework->checks, 1);
    QTest::keyClick(&gate, Qt::Key_Return);
    EXPECT_TRUE(QTest::qWaitFor([&] { return blocked.framework->checks == 2; }, 10000));
    QTest::keyClick(&gate, Qt::Key_Enter);
    EXPECT_TRUE(QTest::qWaitFor([&] { return blocked.framework->checks == 3; }, 10000));

    QSignalSpy quit(&gate, &UpdateGateView::quitRequested);
    gate.quitButton()->click();
    EXPECT_EQ(quit.count(), 1);
}
