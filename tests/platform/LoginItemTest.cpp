/*
 * Drives the autostart entry through a real file in a throwaway config folder and checks both what
 * is written and what is read back. A test makes its LoginItem inside its own body, after the
 * fixture has redirected XDG_CONFIG_HOME, so the default paths resolve into the temporary folder
 * instead of the user's. Some tests go through setEnabled() and then look at the bytes; others put
 * bytes, a folder or an odd kind of file at the entry's path first and ask for the status or the
 * error.
 */
#include "platform/LoginItem.h"
#include "support/FileBytes.h"
#include "support/UnreadableFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

using namespace vantrel;

namespace {

// Points XDG_CONFIG_HOME at a fresh temporary folder, with QStandardPaths out of its
// test mode so that it really follows the variable.
class LoginItemTest : public ::testing::Test {
protected:
    // The old value is saved before it is overwritten, since TearDown() has nothing else to
    // restore it from. Tests share one process, so a variable left changed would point later tests
    // at a deleted folder.
    void SetUp() override
    {
        // Kept apart from the value because qgetenv() gives an empty array both for an unset
        // variable and for one set to nothing.
        hadConfigHome_ = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
        oldConfigHome_ = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", config_.path().toUtf8());
        QStandardPaths::setTestModeEnabled(false);
    }
    void TearDown() override
    {
        // Switched on regardless of what it was before SetUp(): the tests that follow are expected
        // to run in test mode.
        QStandardPaths::setTestModeEnabled(true);
        if (hadConfigHome_)
            qputenv("XDG_CONFIG_HOME", oldConfigHome_);
        else
            qunsetenv("XDG_CONFIG_HOME");
    }
    QString autostart() const { return config_.filePath(QStringLiteral("autostart")); }
    // The fixture makes neither this file nor its folder, so a test that writes here directly
    // calls mkpath() first.
    QString entry() const { return autostart() + QStringLiteral("/vantrel.desktop"); }

    // GoogleTest builds a new fixture object for each test, so each starts with an empty folder,
    // removed again with the object.
    QTemporaryDir config_;
    bool hadConfigHome_ = false;
    QByteArray oldConfigHome_;
};

TEST_F(LoginItemTest, EntryLivesInTheUsersAutostartFolder)
{
    LoginItem item;
    EXPECT_EQ(LoginItem::defaultAutostartFolder(), autostart());
    EXPECT_EQ(item.entryPath(), entry());
    EXPECT_EQ(item.executable(), QCoreApplication::applicationFilePath());
}

TEST_F(LoginItemTest, EnableWritesTheEntryAndDisableRemovesIt)
{
    LoginItem item;
    EXPECT_EQ(item.status(), LoginItemStatus::notRegistered);

    ASSERT_TRUE(item.setEnabled(true).has_value());
    EXPECT_EQ(item.status(), LoginItemStatus::enabled);
    // Compared byte for byte, key order included. The program's path goes in unescaped, so this
    // holds for a test binary whose path has no character that execValue() would change.
    const QByteArray expected = "[Desktop Entry]\n"
                                "Type=Application\n"
                                "Name=Vantrel\n"
                                "Exec=\""
                                + QCoreApplication::applicationFilePath().toUtf8()
                                + "\"\n"
                                  "Terminal=false\n";
    EXPECT_EQ(test::readBytes(entry()), expected);

    // Enabling twice is harmless.
    ASSERT_TRUE(item.setEnabled(true).has_value());
    EXPECT_EQ(item.status(), LoginItemStatus::enabled);

    ASSERT_TRUE(item.setEnabled(false).has_value());
    EXPECT_FALSE(QFile::exists(entry()));
    EXPECT_EQ(item.status(), LoginItemStatus::notRegistered);
    // Disabling when nothing is registered succeeds.
    EXPECT_TRUE(item.setEnabled(false).has_value());
}

TEST_F(LoginItemTest, StatusIsReadBackFromTheFile)
{
    struct Case {
        const char* name;
        QByteArray contents;
        LoginItemStatus expected;
    };
    // A file that is there counts as enabled unless its [Desktop Entry] group says Hidden=true;
    // that is why even an empty file does.
    const Case cases[] = {
        {"plain entry", "[Desktop Entry]\nType=Application\nExec=vantrel\n", LoginItemStatus::enabled},
        {"hidden", "[Desktop Entry]\nExec=vantrel\nHidden=true\n", LoginItemStatus::notRegistered},
        {"hidden with spaces", "[Desktop Entry]\nHidden = true \n", LoginItemStatus::notRegistered},
        {"hidden false", "[Desktop Entry]\nHidden=false\n", LoginItemStatus::enabled},
        {"hidden in another group", "[Desktop Entry]\nExec=vantrel\n[Desktop Action x]\nHidden=true\n",
         LoginItemStatus::enabled},
        {"commented out", "[Desktop Entry]\n# Hidden=true\n", LoginItemStatus::enabled},
        {"empty file", "", LoginItemStatus::enabled},
    };
    // One item serves all the cases, so a status remembered from an earlier file would fail the
    // next one.
    const LoginItem item;
    ASSERT_TRUE(QDir().mkpath(autostart()));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(test::writeBytes(entry(), c.contents));
        EXPECT_EQ(item.status(), c.expected);
    }
    QFile::remove(entry());
    EXPECT_EQ(item.status(), LoginItemStatus::notRegistered);
}

// Something at the entry's name that cannot be read whole (a pipe nobody writes to, a link to
// an endless device, an entry past the bound with a whole entry at its start) holds up no
// status and reads as no entry, as one that cannot be opened does; it is left as it is.
class LoginItemUnreadable : public LoginItemTest, public testing::WithParamInterface<test::Unreadable> {};

TEST_P(LoginItemUnreadable, ReadsAsNoEntryAndStaysAsItIs)
{
    ASSERT_TRUE(QDir().mkpath(autostart()));
    // The text is a valid entry on purpose: a reader that merely stopped at maxEntryBytes would
    // find it and answer enabled.
    ASSERT_TRUE(test::makeUnreadable(GetParam(), entry(), LoginItem::maxEntryBytes,
                                     "[Desktop Entry]\nType=Application\nExec=vantrel\n"));
    const auto before = test::identityOf(entry());
    ASSERT_TRUE(before);

    // Starts empty so that a call that never stored an answer can't pass for notRegistered.
    std::optional<LoginItemStatus> status;
    EXPECT_TRUE(test::returnsPromptly([&] { status = LoginItem().status(); }, test::pipeWaker(entry())));
    EXPECT_EQ(status, LoginItemStatus::notRegistered);
    EXPECT_EQ(test::identityOf(entry()), before);
}

INSTANTIATE_TEST_SUITE_P(Kinds, LoginItemUnreadable, testing::ValuesIn(test::everyUnreadable),
                         [](const auto& info) { return std::string(test::nameOf(info.param)); });

// An entry of exactly the bound is still read whole.
TEST_F(LoginItemTest, AnEntryOfExactlyTheBoundIsRead)
{
    ASSERT_TRUE(QDir().mkpath(autostart()));
    ASSERT_TRUE(
        test::makeSparse(entry(), "[Desktop Entry]\nType=Application\nExec=vantrel\n", LoginItem::maxEntryBytes));
    EXPECT_EQ(LoginItem().status(), LoginItemStatus::enabled);
}

TEST_F(LoginItemTest, EnablingReplacesAHiddenEntry)
{
    ASSERT_TRUE(QDir().mkpath(autostart()));
    // If the old Hidden line survived enabling, the status would still read notRegistered; the
    // file has to be replaced, not added to.
    ASSERT_TRUE(test::writeBytes(entry(), "[Desktop Entry]\nExec=old\nHidden=true\n"));
    LoginItem item;
    ASSERT_TRUE(item.setEnabled(true).has_value());
    EXPECT_EQ(item.status(), LoginItemStatus::enabled);
    EXPECT_FALSE(test::readBytes(entry()).contains("Hidden"));
}

// The Exec value is quoted, then escaped as a string value (backslashes doubled once
// more); a literal percent sign is doubled.
TEST_F(LoginItemTest, ExecQuotesAndEscapesThePath)
{
    struct Case {
        QString path;
        QString exec;
    };
    // Worked through for a quote: quoting turns " into \", then string escaping doubles the
    // backslash, giving \\". A lone backslash becomes two and then four. A newline is untouched by
    // quoting and becomes the two characters \n in the second step, so it carries a single
    // backslash.
    const Case cases[] = {
        {QStringLiteral("/usr/bin/vantrel"), QStringLiteral(R"("/usr/bin/vantrel")")},
        {QStringLiteral("/opt/My Apps/vantrel"), QStringLiteral(R"("/opt/My Apps/vantrel")")},
        {QStringLiteral(R"(/a"b/vantrel)"), QStringLiteral(R"("/a\\"b/vantrel")")},
        {QStringLiteral("/a`b$c/vantrel"), QStringLiteral(R"("/a\\`b\\$c/vantrel")")},
        {QStringLiteral(R"(/a\b/vantrel)"), QStringLiteral(R"("/a\\\\b/vantrel")")},
        {QStringLiteral("/100%/vantrel"), QStringLiteral(R"("/100%%/vantrel")")},
        {QStringLiteral("/a\nb/vantrel"), QStringLiteral(R"("/a\nb/vantrel")")},
        {QStringLiteral("/thư mục/vantrel"), QStringLiteral(R"("/thư mục/vantrel")")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        EXPECT_EQ(LoginItem::execValue(c.path), c.exec);
    }

    const QString odd = QStringLiteral("/opt/a \"b\"/100%/vantrel");
    LoginItem item(autostart(), odd);
    ASSERT_TRUE(item.setEnabled(true).has_value());
    // The newlines on both sides make the match cover the whole Exec line, with nothing before or
    // after the value.
    EXPECT_TRUE(test::readBytes(entry()).contains("\nExec=" + LoginItem::execValue(odd).toUtf8() + "\n"));
}

TEST_F(LoginItemTest, AFolderThatCannotBeMadeIsReported)
{
    // A plain file holds the folder's name, so the folder can't be created, and no entry can exist
    // beneath it either.
    ASSERT_TRUE(test::writeBytes(autostart(), "a file where the folder should be"));
    LoginItem item;
    const auto result = item.setEnabled(true);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, LoginItemError::Kind::cannotCreateFolder);
    EXPECT_TRUE(result.error().message().contains(autostart()));
    EXPECT_EQ(item.status(), LoginItemStatus::notRegistered);
    EXPECT_EQ(test::readBytes(autostart()), "a file where the folder should be");
}

TEST_F(LoginItemTest, AnEntryThatCannotBeWrittenOrRemovedIsReported)
{
    // A folder in the entry's place can be neither replaced nor removed as a file.
    ASSERT_TRUE(QDir().mkpath(entry()));
    // Keeps the folder from being empty, so removing it as an empty directory would fail too, and
    // its survival shows that neither call cleared the way.
    ASSERT_TRUE(test::writeBytes(entry() + QStringLiteral("/inside"), "x"));
    LoginItem item;

    const auto enable = item.setEnabled(true);
    ASSERT_FALSE(enable.has_value());
    EXPECT_EQ(enable.error().kind, LoginItemError::Kind::cannotWrite);
    EXPECT_TRUE(enable.error().message().contains(entry()));

    // Differs from disabling with nothing registered, which succeeds: here something is at the
    // path and stays there.
    const auto disable = item.setEnabled(false);
    ASSERT_FALSE(disable.has_value());
    EXPECT_EQ(disable.error().kind, LoginItemError::Kind::cannotRemove);
    EXPECT_FALSE(disable.error().message().isEmpty());
    EXPECT_EQ(test::readBytes(entry() + QStringLiteral("/inside")), "x");
}

} // namespace
