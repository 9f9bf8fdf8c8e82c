/*
 * Checks the page shown when the running version is no longer supported: its wording, its buttons
 * and keys, and its look. Each test builds a real update manager over a fake framework, reports a
 * critical update through the framework's delegate where a block is needed, and reads the result
 * from the page's widgets or the fake's count of checks. The page refers to the manager, so it is
 * declared after it and destroyed first.
 */
#include "shell/UpdateGateView.h"

#include "services/UpdateManager.h"
#include "services/update/support/UpdateDoubles.h"

#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

using namespace vantrel;

namespace {

// An update manager whose framework the test drives.
struct BlockedUpdates {
    BlockedUpdates()
    {
        // The raw pointer is taken before the move, since the manager owns the fake from then on;
        // it is valid only as long as `updates` lives.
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
        // Waits with the event loop running, so the block may also take effect after the delegate
        // call has returned.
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
    // The page already exists here, so its text has to follow the manager's change.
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
    // The count adds up over the whole test: the click makes it 1, Return 2 and Enter 3.
    EXPECT_EQ(blocked.framework->checks, 1);
    QTest::keyClick(&gate, Qt::Key_Return);
    EXPECT_TRUE(QTest::qWaitFor([&] { return blocked.framework->checks == 2; }, 10000));
    QTest::keyClick(&gate, Qt::Key_Enter);
    EXPECT_TRUE(QTest::qWaitFor([&] { return blocked.framework->checks == 3; }, 10000));

    QSignalSpy quit(&gate, &UpdateGateView::quitRequested);
    gate.quitButton()->click();
    EXPECT_EQ(quit.count(), 1);
}

// The page stands in for the dark control panel: its message is light on dark, and in a
// panel taller than it needs the items stay one centred group, 14 apart.
TEST(UpdateGateView, ALegibleCentredGroupOnThePanelsDarkFace)
{
    BlockedUpdates blocked;
    blocked.block("3.0");
    UpdateGateView gate(*blocked.updates);
    gate.resize(gate.width(), 640);
    gate.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&gate));

    const QImage face = gate.grab().toImage();
    EXPECT_LT(QColor(face.pixel(2, 2)).lightness(), 60);
    EXPECT_LT(QColor(face.pixel(2, face.height() - 3)).lightness(), 60);
    const QColor text = gate.messageLabel()->palette().color(QPalette::WindowText);
    EXPECT_GT(text.lightness(), 180) << "the message is light on the dark face";

    const QRect message = gate.messageLabel()->geometry();
    const QRect button = gate.updateButton()->geometry();
    // QRect::bottom() is the last row inside the rectangle, hence the extra 1: a message ending at
    // row 139 and a button starting at 154 leave rows 140 to 153, which is 14.
    EXPECT_EQ(button.top() - message.bottom() - 1, 14);
    const QRect quit = gate.quitButton()->geometry();
    // The group starts at its highest label, which need not be the message.
    int top = message.top();
    for (QLabel* label : gate.findChildren<QLabel*>())
        top = std::min(top, label->geometry().top());
    // As much room above the group as below it.
    EXPECT_NEAR(top, gate.height() - 1 - quit.bottom(), 2);
}
