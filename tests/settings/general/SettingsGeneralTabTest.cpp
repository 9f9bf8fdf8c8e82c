// The General tab over real preferences, a real autostart folder and a temporary defaults
// file, under Qt's offscreen platform.
#include "UrlCatcher.h"
#include "app/AppPreferences.h"
#include "app/HomePath.h"
#include "platform/LoginItem.h"
#include "settings/SettingsGeneralTab.h"
#include "support/FileDialogs.h"
#include "support/TempDefaults.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>

namespace vantrel::test {
namespace {

// Drives the General tab through its real widgets and checks the results in the preferences
// object, the defaults store and the file on disk. A test first stores what it needs; showTab()
// then makes the preferences, if there are none yet, and builds the tab over them. Controls are
// looked up by object name, so renaming one in the tab fails here as a missing widget. The tab is
// handed plain pointers to the preferences and the defaults, so it has to be gone before they are.
class GeneralTab : public ::testing::Test {
protected:
    void SetUp() override
    {
        // With native dialogs off, the folder chooser is Qt's own widget dialog, which
        // chooseFolder() can fill in and accept from code.
        QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
        ASSERT_TRUE(config.isValid());
    }

    // Drops the tab while the preferences and defaults it was given pointers to are still there.
    void TearDown() override { tab.reset(); }

    // Makes the preferences over what is stored now, as the application does at start.
    void makePreferences() { prefs = std::make_unique<AppPreferences>(temp.defaults(), loginItem); }

    // Values a test puts straight into the defaults must be there before the preferences are made,
    // so before the first call; later calls keep the same preferences and make only the tab anew.
    void showTab()
    {
        if (!prefs)
            makePreferences();
        SettingsContext context;
        context.preferences = prefs.get();
        context.defaults = &temp.defaults();
        // The new tab is constructed before an old one is destroyed, so a test that makes several
        // in a row resets `tab` between them.
        tab = std::make_unique<SettingsGeneralTab>(context);
        tab->resize(580, 600);
        tab->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(tab.get()));
    }

    // A missing widget is recorded as a failure, but EXPECT_NE does not stop the test, so the
    // caller still gets the null.
    template <typename T> T* find(const char* name) const
    {
        auto* widget = tab->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }

    QAbstractButton* launchSwitch() const { return find<QAbstractButton>("launchAtLoginSwitch"); }
    // The label is looked for inside the System section only, so a footnote of another section
    // cannot be taken for it.
    QLabel* systemFootnote() const
    {
        auto* section = find<QWidget>("systemSection");
        return section ? section->findChild<QLabel*>(QStringLiteral("sectionFootnote")) : nullptr;
    }
    // The row comes first and the label within it, because both folder rows name their path label
    // the same.
    QLabel* folderPath(const char* row) const
    {
        auto* widget = find<QWidget>(row);
        return widget ? widget->findChild<QLabel*>(QStringLiteral("folderPath")) : nullptr;
    }
    QPushButton* folderButton(const char* row, const char* button) const
    {
        auto* widget = find<QWidget>(row);
        return widget ? widget->findChild<QPushButton*>(QString::fromLatin1(button)) : nullptr;
    }

    // Chooses `folder` through the row's folder chooser, as the user does.
    void chooseFolder(const char* row, const QString& folder)
    {
        // The click has to return with the dialog still open, so the tab may not run the chooser
        // in a nested event loop. The dialog is then found as a descendant of the row.
        folderButton(row, "chooseFolderButton")->click();
        auto* dialog = find<QWidget>(row)->findChild<QFileDialog*>();
        ASSERT_NE(dialog, nullptr);
        test::chooseInFileDialog(*dialog, folder);
        // QFileDialog declares accept() protected, so it is called by name through the
        // meta-object.
        QMetaObject::invokeMethod(dialog, "accept");
        QApplication::processEvents();
    }

    // Reads the file itself, not the store's memory, so pending writes are flushed first. A file
    // that cannot be opened gives an empty object, the same as one without keys.
    QJsonObject stored() const
    {
        UserDefaults::standard().flush();
        QFile file(temp.filePath());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QJsonDocument::fromJson(file.readAll()).object();
    }

    // Unlike stored(), this tells a missing file from an empty one, so a file that appears where
    // there was none counts as a write.
    QByteArray storedBytes() const
    {
        UserDefaults::standard().flush();
        QFile file(temp.filePath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<no file>");
    }

    // The order of the members matters: `autostart` is built from `config` and `loginItem` from
    // `autostart`, and destruction runs backwards, with the tab and the preferences going before
    // what they stand on.
    TempDefaults temp;
    QTemporaryDir config;
    // Only a path: the fixture makes no folder there, which lets a test put a plain file in its
    // place.
    QString autostart = config.filePath(QStringLiteral("autostart"));
    LoginItem loginItem{autostart, QStringLiteral("/opt/vantrel/bin/vantrel")};
    std::unique_ptr<AppPreferences> prefs;
    std::unique_ptr<SettingsGeneralTab> tab;
};

// Every control changes its own value through the preferences and nothing else.
TEST_F(GeneralTab, EachRowChangesOnlyItsOwnValue)
{
    QTemporaryDir folders;
    const QString picked = QDir(folders.path()).filePath(QStringLiteral("Picked"));
    ASSERT_TRUE(QDir().mkpath(picked));
    struct Case {
        const char* name;
        std::function<void()> act;
        const char* key;
        std::optional<DefaultsValue> value; // nothing: the key is absent afterwards
        // Asks the preferences object, so a value that reached the store but not its owner fails
        // too.
        std::function<bool()> owner;
    };
    // The cases run in this order on one tab, and each second one undoes the first of its pair:
    // the default button clears the folder chosen just before, and the metrics switch goes off,
    // then on.
    const std::vector<Case> cases = {
        {"choose video folder", [&] { chooseFolder("videoFolderRow", picked); }, "prefs.videoDirectory",
         DefaultsValue(picked), [&] { return prefs->videoDirectory() == picked; }},
        {"video folder default", [&] { folderButton("videoFolderRow", "defaultFolderButton")->click(); },
         "prefs.videoDirectory", std::nullopt, [&] { return !prefs->videoDirectory(); }},
        {"choose screenshots folder", [&] { chooseFolder("screenshotFolderRow", picked); }, "prefs.screenshotDirectory",
         DefaultsValue(picked), [&] { return prefs->screenshotDirectory() == picked; }},
        {"screenshots folder default", [&] { folderButton("screenshotFolderRow", "defaultFolderButton")->click(); },
         "prefs.screenshotDirectory", std::nullopt, [&] { return !prefs->screenshotDirectory(); }},
        {"usage metrics off", [&] { find<QAbstractButton>("usageMetricsSwitch")->click(); },
         "prefs.sendUsageStatistics", DefaultsValue(false), [&] { return !prefs->sendsUsageStatistics(); }},
        {"usage metrics on", [&] { find<QAbstractButton>("usageMetricsSwitch")->click(); }, "prefs.sendUsageStatistics",
         DefaultsValue(true), [&] { return prefs->sendsUsageStatistics(); }},
    };
    showTab();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString key = QString::fromLatin1(c.key);
        // All that is in the file except the row's own key, compared with the same after the
        // action, so a stray write to another key shows.
        QJsonObject others = stored();
        others.remove(key);
        c.act();
        EXPECT_TRUE(c.owner());
        // An absent key equals std::nullopt, so going back to the default has to remove the key;
        // storing the default path would fail.
        EXPECT_EQ(temp.defaults().object(key), c.value);
        QJsonObject othersAfter = stored();
        othersAfter.remove(key);
        EXPECT_EQ(othersAfter, others);
    }
    EXPECT_EQ(loginItem.status(), LoginItemStatus::notRegistered);
}

TEST_F(GeneralTab, FoldersShowTheDefaultDimmedUntilOneIsChosen)
{
    showTab();
    QLabel* video = folderPath("videoFolderRow");
    QLabel* screenshots = folderPath("screenshotFolderRow");
    ASSERT_NE(video, nullptr);
    ASSERT_NE(screenshots, nullptr);
    // The tooltip carries the full path and the label the abbreviated one.
    EXPECT_EQ(video->toolTip(), AppPreferences::defaultVideoDirectory());
    EXPECT_EQ(video->text(), abbreviatedHomePath(AppPreferences::defaultVideoDirectory()));
    EXPECT_EQ(screenshots->toolTip(), AppPreferences::defaultScreenshotDirectory());
    EXPECT_TRUE(video->text().startsWith(u'~')) << video->text().toStdString();
    // Dimming is done through the alpha of the text colour: below 1 for the default, exactly 1 for
    // a chosen folder.
    EXPECT_LT(video->palette().color(QPalette::WindowText).alphaF(), 1.0);
    EXPECT_FALSE(folderButton("videoFolderRow", "defaultFolderButton")->isVisible());

    // A change made elsewhere (another window, a reset) shows at once.
    const QString elsewhere = QDir::homePath() + QStringLiteral("/Clips");
    // No events are processed between this and the checks, so the tab has to update within the
    // call.
    prefs->setVideoDirectory(elsewhere);
    EXPECT_EQ(video->toolTip(), elsewhere);
    EXPECT_DOUBLE_EQ(video->palette().color(QPalette::WindowText).alphaF(), 1.0);
    EXPECT_TRUE(folderButton("videoFolderRow", "defaultFolderButton")->isVisibleTo(tab.get()));
}

// A plain file where the autostart folder belongs makes turning it on fail; the switch
// shows the entry's real state, the System card says why, and a later change that works
// clears that line.
TEST_F(GeneralTab, LaunchAtLoginFailureShowsTheReasonUntilAChangeWorks)
{
    QFile blocker(autostart);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    showTab();
    QAbstractButton* toggle = launchSwitch();
    QLabel* footnote = systemFootnote();
    ASSERT_NE(toggle, nullptr);
    ASSERT_NE(footnote, nullptr);
    EXPECT_FALSE(footnote->isVisible());

    toggle->click();
    // The click asked for on, so an unchecked switch here shows the real state and not the wish.
    EXPECT_FALSE(toggle->isChecked());
    EXPECT_FALSE(prefs->launchAtLogin());
    EXPECT_TRUE(footnote->isVisible());
    // The expected reason comes from the error type itself, so its wording can change without
    // touching this test.
    const LoginItemError refused{LoginItemError::Kind::cannotCreateFolder, autostart, {}};
    EXPECT_EQ(footnote->text(), QStringLiteral("Could not change that: ") + refused.message());

    ASSERT_TRUE(QFile::remove(autostart));
    toggle->click();
    EXPECT_TRUE(toggle->isChecked());
    EXPECT_TRUE(prefs->launchAtLogin());
    EXPECT_EQ(loginItem.status(), LoginItemStatus::enabled);
    EXPECT_FALSE(footnote->isVisible());

    toggle->click();
    EXPECT_FALSE(toggle->isChecked());
    EXPECT_EQ(loginItem.status(), LoginItemStatus::notRegistered);
    EXPECT_TRUE(stored().isEmpty()) << "launch at login is not a stored preference";
}

// The entry is read back each time the tab shows: the user may have changed it meanwhile.
TEST_F(GeneralTab, LaunchAtLoginIsReadBackWhenTheTabShows)
{
    showTab();
    EXPECT_FALSE(launchSwitch()->isChecked());
    tab->hide();
    // Changed behind the back of the preferences while the tab is hidden, so only reading the
    // entry again on showing can give the new state.
    ASSERT_TRUE(loginItem.setEnabled(true));
    tab->show();
    EXPECT_TRUE(launchSwitch()->isChecked());
    tab->hide();
    ASSERT_TRUE(loginItem.setEnabled(false));
    tab->show();
    EXPECT_FALSE(launchSwitch()->isChecked());
}

// Opening and leaving the tab writes nothing, with nothing stored and with stored values
// the tab does not offer as such (a folder that is gone, metrics off).
TEST_F(GeneralTab, LookingWritesNothing)
{
    for (const bool withValues : {false, true}) {
        SCOPED_TRACE(withValues);
        if (withValues) {
            temp.defaults().set(QStringLiteral("prefs.videoDirectory"), QStringLiteral("/gone/for/good"));
            temp.defaults().set(QStringLiteral("prefs.sendUsageStatistics"), false);
            temp.defaults().set(QStringLiteral("settings.tab"), QStringLiteral("appearance"));
        }
        // showTab() would keep the first round's preferences, so they are made again over the
        // stored values, and before the bytes to compare with are taken.
        makePreferences();
        const QByteArray before = storedBytes();
        showTab();
        EXPECT_EQ(find<QAbstractButton>("usageMetricsSwitch")->isChecked(), !withValues);
        tab->hide();
        tab->show();
        // Destroying the tab is part of what must write nothing, and the next round replaces the
        // preferences it points to.
        tab.reset();
        EXPECT_EQ(storedBytes(), before);
    }
}

// `opens` decides all that is expected of a case: the button's state, its colour and what a click
// does.
struct PolicyCase {
    const char* name;
    QByteArray configured;
    bool opens;
};

// The pixels of `button` as drawn that are close to its link colour.
int linkColouredPixels(QPushButton* button)
{
    const QColor link = button->palette().color(QPalette::Active, QPalette::Link);
    const QImage image = button->grab().toImage();
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // The three channel differences are added up: 20, 20 and 19 make 59 and count, 20, 20
            // and 20 make 60 and do not. The slack takes in the softened edges of letters.
            if (std::abs(c.red() - link.red()) + std::abs(c.green() - link.green()) + std::abs(c.blue() - link.blue())
                < 60)
                ++count;
        }
    return count;
}

TEST_F(GeneralTab, PrivacyPolicyOpensTheConfiguredPageOrSaysThereIsNone)
{
    const QByteArray saved = qgetenv("VANTREL_PRIVACY_POLICY_URL");
    const std::vector<PolicyCase> cases = {
        {"web page", "https://vantrel.example/privacy", true},
        {"blank", " ", false},
        {"not a web address", "mailto:privacy@vantrel.example", false},
        {"no host", "https://", false},
    };
    for (const PolicyCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Set before the tab is made, so that it finds this case's value from its start.
        qputenv("VANTREL_PRIVACY_POLICY_URL", c.configured);
        UrlCatcher browser;
        showTab();
        auto* open = find<QPushButton>("privacyPolicyButton");
        ASSERT_NE(open, nullptr);
        EXPECT_EQ(open->text(), "Open page");
        EXPECT_EQ(open->isEnabled(), c.opens);
        // A live link is drawn in the link colour; a disabled one as disabled text.
        EXPECT_EQ(linkColouredPixels(open) > 0, c.opens);
        // click() does nothing on a disabled button, so the refused cases must leave the catcher
        // empty.
        open->click();
        if (c.opens) {
            ASSERT_EQ(browser.opened.size(), 1U);
            EXPECT_EQ(browser.opened[0], QUrl(QString::fromLatin1(c.configured)));
        } else {
            EXPECT_TRUE(browser.opened.empty());
            EXPECT_EQ(open->toolTip(), "No privacy policy page is set up in this build.");
        }
        tab.reset();
    }
    qputenv("VANTREL_PRIVACY_POLICY_URL", saved);
}

TEST_F(GeneralTab, TextsSayWhatIsTrueHere)
{
    showTab();
    QStringList texts;
    // Hidden labels are collected as well, so the platform check below also covers lines not shown
    // now.
    for (const QLabel* label : tab->findChildren<QLabel*>())
        texts << label->text();
    EXPECT_TRUE(texts.contains(QStringLiteral(
        "Only the kind of action (record, capture, export), the app and system version, and a random install id. "
        "Never file names, screenshots or screen content.")));
    EXPECT_TRUE(texts.contains(QStringLiteral("Open Vantrel automatically when you log in.")));
    for (const QString& text : texts)
        EXPECT_FALSE(text.contains(QStringLiteral("macOS"))) << text.toStdString();
}

} // namespace
} // namespace vantrel::test
