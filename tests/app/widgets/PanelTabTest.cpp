/*
 * Checks the two-valued panel tab and the watcher that keeps it in a defaults store under one key.
 * Reading maps the stored value to a tab and falls back to the record tab for whatever is not
 * exactly the text "capture"; writing stores the tab's raw text. The watcher also signals changes,
 * including those other code makes directly in the store. Each test works on a temporary store,
 * and signals are counted straight after each write, without running an event loop.
 */
#include "app/PanelTab.h"
#include "app/PanelTabWatcher.h"
#include "support/TempDefaults.h"

#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace vantrel;

namespace {

const QString kKey = QStringLiteral("panel.tab");

TEST(PanelTabTest, RawValues)
{
    EXPECT_EQ(PanelTab(PanelTab::record).rawValue(), QStringLiteral("record"));
    EXPECT_EQ(PanelTab(PanelTab::capture).rawValue(), QStringLiteral("capture"));
    EXPECT_EQ(PanelTab::fromRawValue(QStringLiteral("record")), PanelTab(PanelTab::record));
    EXPECT_EQ(PanelTab::fromRawValue(QStringLiteral("capture")), PanelTab(PanelTab::capture));
    // Matching is exact: neither letter case nor surrounding spaces are normalised.
    for (const char* other : {"", "Capture", "RECORD", "capture ", "screenshot"})
        EXPECT_EQ(PanelTab::fromRawValue(QString::fromLatin1(other)), std::nullopt) << other;
}

TEST(PanelTabWatcherTest, OnlyTheTextCaptureGivesTheCaptureTab)
{
    test::TempDefaults temp;
    UserDefaults& d = temp.defaults();
    // One watcher serves the whole table, so each case also shows that the tab is read afresh
    // after a write to the store.
    const PanelTabWatcher owner(d);
    EXPECT_EQ(owner.tab(), PanelTab::record) << "absent";

    struct Case {
        const char* name;
        // Holds text, bytes, an integer or a boolean, because the type of the stored value matters
        // as well as its content.
        DefaultsValue stored;
        PanelTab::Value expected;
    };
    // The "capture" entry is followed by values that must give the record tab, so a tab remembered
    // from the previous case would be noticed.
    const Case cases[]{
        {"empty", QString(), PanelTab::record},
        {"record", QStringLiteral("record"), PanelTab::record},
        {"capture", QStringLiteral("capture"), PanelTab::capture},
        {"different case", QStringLiteral("Capture"), PanelTab::record},
        {"trailing space", QStringLiteral("capture "), PanelTab::record},
        {"other text", QStringLiteral("screenshots"), PanelTab::record},
        {"data, not text", QByteArray("capture"), PanelTab::record},
        {"integer", qint64(1), PanelTab::record},
        {"bool", true, PanelTab::record},
    };
    for (const Case& c : cases) {
        d.set(kKey, c.stored);
        EXPECT_EQ(owner.tab(), c.expected) << c.name;
    }
}

TEST(PanelTabWatcherTest, SetTabStoresTheRawValueAsText)
{
    test::TempDefaults temp;
    PanelTabWatcher owner(temp.defaults());
    owner.setTab(PanelTab::capture);
    EXPECT_EQ(temp.defaults().string(kKey), QStringLiteral("capture"));
    EXPECT_EQ(owner.tab(), PanelTab::capture);
    owner.setTab(PanelTab::record);
    // Choosing the default tab writes its text too; the key is not removed.
    EXPECT_EQ(temp.defaults().string(kKey), QStringLiteral("record"));
    EXPECT_EQ(owner.tab(), PanelTab::record);
}

// The owner reads and writes only the store it was given: another store's tab is not its tab.
TEST(PanelTabWatcherTest, KeepsToTheStoreItWasGiven)
{
    test::TempDefaults temp;
    QTemporaryDir otherDir;
    // The directory is declared before the store that keeps its file there, so it is destroyed
    // after the store.
    UserDefaults other(otherDir.filePath(QStringLiteral("other.json")));
    PanelTabWatcher owner(other);
    QSignalSpy changed(&owner, &PanelTabWatcher::tabChanged);

    temp.defaults().set(kKey, QStringLiteral("capture"));
    EXPECT_EQ(owner.tab(), PanelTab::record);
    EXPECT_EQ(changed.count(), 0);

    owner.setTab(PanelTab::capture);
    EXPECT_EQ(other.string(kKey), QStringLiteral("capture"));
    EXPECT_EQ(changed.count(), 1);
    temp.defaults().set(kKey, QStringLiteral("record"));
    // The two stores now disagree, "record" in one and "capture" in the other, and the watcher
    // follows its own.
    EXPECT_EQ(owner.tab(), PanelTab::capture);
}

TEST(PanelTabWatcherTest, FollowsEveryWriterAtOnce)
{
    test::TempDefaults temp;
    PanelTabWatcher watcher(temp.defaults());
    QSignalSpy changed(&watcher, &PanelTabWatcher::tabChanged);
    EXPECT_EQ(watcher.tab(), PanelTab::record);

    // "record" over an absent value: the tab stays the record tab.
    temp.defaults().set(kKey, QStringLiteral("record"));
    // The signal reports a change of the resulting tab, not a write: absent and "record" both mean
    // the record tab.
    EXPECT_EQ(changed.count(), 0);

    // Another writer (a hot key) stores "capture".
    temp.defaults().set(kKey, QStringLiteral("capture"));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(watcher.tab(), PanelTab::capture);
    EXPECT_EQ(watcher.rawTab(), QStringLiteral("capture"));

    // Unrelated keys are ignored.
    temp.defaults().set(QStringLiteral("panel.other"), QStringLiteral("record"));
    EXPECT_EQ(changed.count(), 1);

    // The panel's own switch.
    watcher.setTab(PanelTab::record);
    // The watcher's own writes are signalled just as those of others are, and once each.
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(temp.defaults().string(kKey), QStringLiteral("record"));

    watcher.setRawTab(QStringLiteral("capture"));
    EXPECT_EQ(changed.count(), 3);
    watcher.setRawTab(QStringLiteral("bogus")); // not a tab: nothing stored
    EXPECT_EQ(changed.count(), 3);
    EXPECT_EQ(temp.defaults().string(kKey), QStringLiteral("capture"));

    // Removing the value falls back to the record tab.
    temp.defaults().remove(kKey);
    // The stored value was "capture", so removing it really changes the tab and is signalled.
    // Removing "record" would leave the tab as it was.
    EXPECT_EQ(changed.count(), 4);
    EXPECT_EQ(watcher.tab(), PanelTab::record);
}

} // namespace
