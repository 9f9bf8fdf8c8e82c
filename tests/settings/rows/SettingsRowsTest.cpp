// The settings rows, sections and folder row as real widgets under Qt's offscreen platform.
#include "app/HomePath.h"
#include "settings/SettingsRows.h"

#include "support/FileDialogs.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

namespace vantrel::test {
namespace {

// Cleaned so that there is no trailing separator: tests append "/Clips" or "/Videos/Vantrel" to it
// and expect the row to show "~" in place of exactly this prefix.
QString home()
{
    return QDir::cleanPath(QDir::homePath());
}

// Reads dimming from the label's palette rather than from rendered pixels: 1.0 is full-strength
// text, anything lower is dimmed. It sees only a colour set through the WindowText role.
qreal alphaOf(const QLabel* label)
{
    return label->palette().color(QPalette::WindowText).alphaF();
}

// Lays a widget out at a width and shows it, so sizes and positions are real.
void showAt(QWidget& widget, int width)
{
    // heightForWidth() gives a positive value only when the height depends on the width, as with
    // wrapping labels. Otherwise the size hint supplies the height.
    widget.resize(width, widget.heightForWidth(width) > 0 ? widget.heightForWidth(width) : widget.sizeHint().height());
    widget.show();
    // A failed ASSERT returns from this helper only, so the calling test carries on with a widget
    // that may not be exposed.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget));
    // Pending layout and resize events are delivered here, so callers can read geometry straight
    // away.
    QApplication::processEvents();
}

// An empty title or footnote stands for "not given"; name only labels the failure trace.
struct SectionCase {
    const char* name;
    QString title;
    QString footnote;
};

// A section shows its heading and footnote only when it has them; the card is always there,
// and a footnote is shown exactly as given, markup included.
TEST(SettingsSection, HeadingAndFootnoteOnlyWhenGiven)
{
    // All four combinations of title and footnote. The tags, the ampersand and the percent sign in
    // the footnotes would come out changed if the text were parsed as markup or used as a format
    // string.
    const std::vector<SectionCase> cases = {
        {"both", QStringLiteral("Save folders"), QStringLiteral("Could not change that: <b>denied</b> & more")},
        {"title only", QStringLiteral("System"), QString()},
        {"footnote only", QString(), QStringLiteral("50 % of “this”")},
        {"neither", QString(), QString()},
    };
    for (const SectionCase& c : cases) {
        SCOPED_TRACE(c.name);
        SettingsSection section(c.title, c.footnote);
        section.addRow(new SettingsRow(QStringLiteral("Row"), QString(), new QCheckBox));
        showAt(section, 400);

        // The parts are looked up by object name, so renaming one in the widgets breaks these
        // lookups. The heading may be null, because a section without a title has no such label,
        // while the footnote label must exist in every case and is merely hidden.
        auto* heading = section.findChild<QLabel*>(QStringLiteral("sectionTitle"));
        auto* card = section.findChild<QWidget*>(QStringLiteral("settingsCard"));
        auto* footnote = section.findChild<QLabel*>(QStringLiteral("sectionFootnote"));
        ASSERT_NE(card, nullptr);
        ASSERT_NE(footnote, nullptr);
        EXPECT_EQ(heading != nullptr, !c.title.isEmpty());
        // isVisible() is true only when the parents are shown too, so this check depends on
        // showAt() having run first.
        EXPECT_EQ(footnote->isVisible(), !c.footnote.isEmpty());
        // Without a heading the card starts the section; without a footnote it ends it.
        if (!heading)
            EXPECT_EQ(card->y(), 0);
        else
            EXPECT_GT(card->y(), heading->y());
        if (c.footnote.isEmpty()) {
            // QRect::bottom() is the last row inside the rectangle, not the one after it: a card
            // filling a section 100 pixels tall has its bottom at 99.
            EXPECT_EQ(card->geometry().bottom(), section.height() - 1);
        } else {
            EXPECT_EQ(footnote->text(), c.footnote);
            EXPECT_EQ(footnote->textFormat(), Qt::PlainText);
            EXPECT_GT(footnote->y(), card->geometry().bottom());
        }
    }
}

TEST(SettingsSection, FootnoteComesAndGoes)
{
    SettingsSection section(QStringLiteral("System"));
    section.addRow(new SettingsRow(QStringLiteral("Launch at login"), QString(), new QCheckBox));
    showAt(section, 400);
    // Looked up once while the footnote is still empty, then used after both changes, so
    // setFootnote() has to keep this same label and only change its text and visibility.
    auto* footnote = section.findChild<QLabel*>(QStringLiteral("sectionFootnote"));
    section.setFootnote(QStringLiteral("Could not change that: no"));
    EXPECT_TRUE(footnote->isVisible());
    section.setFootnote(QString());
    EXPECT_FALSE(footnote->isVisible());
}

// Dividers start where the rows' text starts and sit between the rows.
TEST(SettingsSection, DividerIsInsetBetweenRows)
{
    SettingsSection section;
    auto* first = new SettingsRow(QStringLiteral("Video"), QString(), new QPushButton(QStringLiteral("x")));
    auto* second = new SettingsRow(QStringLiteral("Screenshots"), QString(), new QPushButton(QStringLiteral("y")));
    section.addRow(first);
    section.addDivider();
    section.addRow(second);
    showAt(section, 400);
    auto* divider = section.findChild<QWidget*>(QStringLiteral("settingsDivider"));
    ASSERT_NE(divider, nullptr);
    EXPECT_EQ(divider->height(), 1);
    // With a first row 40 pixels tall at y 0, bottom() is 39, so the divider sits at 40 and the
    // second row at 41, with no gap or overlap.
    EXPECT_EQ(divider->y(), first->geometry().bottom() + 1);
    EXPECT_EQ(second->y(), divider->y() + 1);
    // The line begins at the text's left edge.
    QImage image(divider->size(), QImage::Format_ARGB32);
    // A new QImage has undefined contents. Starting from transparent means that any alpha found
    // later was painted by the divider.
    image.fill(Qt::transparent);
    // Empty render flags leave out the window background and child widgets, which the default
    // flags include. A background would fill the inset and hide where the line starts.
    divider->render(&image, {}, {}, QWidget::RenderFlags());
    // Pixel 13 is the last one of the 14-pixel inset and pixel 14 the first of the line, which
    // then has to run to the right edge.
    EXPECT_EQ(qAlpha(image.pixel(13, 0)), 0);
    EXPECT_GT(qAlpha(image.pixel(14, 0)), 0);
    EXPECT_GT(qAlpha(image.pixel(divider->width() - 1, 0)), 0);
    // Ties the inset to the text: the title's left edge, in row coordinates, must be the same 14
    // at which the line starts.
    const QPoint titleAt = first->findChild<QLabel*>(QStringLiteral("rowTitle"))->mapTo(first, QPoint(0, 0));
    EXPECT_EQ(titleAt.x(), 14);
}

TEST(SettingsRow, SubtitleHiddenWhenEmptyAndWrapsWhenLong)
{
    SettingsRow plain(QStringLiteral("Launch at login"), QString(), new QCheckBox);
    showAt(plain, 420);
    EXPECT_FALSE(plain.subtitleLabel()->isVisible());

    const QString longText = QStringLiteral(
        "Only the kind of action (record, capture, export), the app and system version, and a random install id. "
        "Never file names, screenshots or screen content.");
    SettingsRow wrapped(QStringLiteral("Send anonymous usage metrics"), longText, new QCheckBox);
    showAt(wrapped, 420);
    QLabel* subtitle = wrapped.subtitleLabel();
    EXPECT_TRUE(subtitle->isVisible());
    EXPECT_EQ(subtitle->text(), longText);
    // A height of at least two line spacings can only come from wrapped text, as a single line
    // would be shorter.
    EXPECT_GE(subtitle->height(), 2 * subtitle->fontMetrics().lineSpacing());
    EXPECT_LE(wrapped.geometry().width(), 420);
    // The control stays inside the row's right padding.
    EXPECT_EQ(wrapped.control()->mapTo(&wrapped, QPoint(wrapped.control()->width(), 0)).x(), 420 - 14);

    wrapped.setSubtitle(QString());
    EXPECT_FALSE(subtitle->isVisible());
}

// Controls of any height line up with the first line of their row's title.
TEST(SettingsRow, ControlsOfDifferentHeightsMeetTheTitlesFirstLine)
{
    // Either side may have to move down. At height 60 with its top at 10 or lower, the control's
    // middle is at 40 or lower, so the title has to drop to meet it.
    for (int controlHeight : {10, 22, 60}) {
        SCOPED_TRACE(controlHeight);
        auto* control = new QWidget;
        control->setFixedSize(40, controlHeight);
        SettingsRow row(QStringLiteral("Countdown"), QStringLiteral("Seconds before recording starts."), control);
        showAt(row, 400);
        auto* title = row.findChild<QLabel*>(QStringLiteral("rowTitle"));
        // Uses the font's height rather than the label's, so the middle is that of the first line
        // even if the label is taller than its text.
        const int lineMiddle = title->mapTo(&row, QPoint(0, 0)).y() + title->fontMetrics().height() / 2;
        const int controlMiddle = control->mapTo(&row, QPoint(0, 0)).y() + controlHeight / 2;
        // One pixel of tolerance covers the integer halving of odd heights.
        EXPECT_NEAR(lineMiddle, controlMiddle, 1);
        // Whichever of the two sits higher must still keep the row's top padding of 10.
        EXPECT_GE(std::min(title->mapTo(&row, QPoint(0, 0)).y(), control->mapTo(&row, QPoint(0, 0)).y()), 10);
    }
}

// A control that grows after the row is made is lined up again.
TEST(SettingsRow, ControlThatGrowsIsLinedUpAgain)
{
    auto* control = new QWidget;
    control->setFixedSize(40, 10);
    SettingsRow row(QStringLiteral("Countdown"), QString(), control);
    showAt(row, 400);
    control->setFixedSize(40, 50);
    // The new fixed size reaches the row through posted layout events, so they are delivered
    // before its size hint is read. The resize then gives the row its new height, and a second
    // pass settles the positions.
    QApplication::processEvents();
    row.resize(400, row.sizeHint().height());
    QApplication::processEvents();
    auto* title = row.findChild<QLabel*>(QStringLiteral("rowTitle"));
    const int lineMiddle = title->mapTo(&row, QPoint(0, 0)).y() + title->fontMetrics().height() / 2;
    EXPECT_NEAR(lineMiddle, control->mapTo(&row, QPoint(0, 0)).y() + 25, 1);
}

TEST(SettingsWideRow, ControlUnderTheText)
{
    auto* control = new QWidget;
    control->setFixedHeight(30);
    SettingsWideRow row(QStringLiteral("Background"), QStringLiteral("Behind the recorded window."), control);
    showAt(row, 400);
    auto* subtitle = row.findChild<QLabel*>(QStringLiteral("rowSubtitle"));
    EXPECT_EQ(control->x(), 14);
    // As bottom() is the subtitle's last pixel row, this asks for at least five clear rows: a
    // bottom of 39 allows the control at 45 or lower.
    EXPECT_GE(control->y(), subtitle->geometry().bottom() + 6);
    // Bottom padding: in a row 100 tall, a control whose bottom is 89 leaves 100 - 89 - 1 = 10
    // pixels.
    EXPECT_EQ(row.height() - control->geometry().bottom() - 1, 10);
}

// The home folder is part of each case, so results do not depend on the account running the tests.
struct HomeCase {
    QString path;
    QString home;
    QString shown;
};

TEST(HomePath, OnlyALeadingHomeFolderBecomesTilde)
{
    // A plain prefix test would turn "/home/u-x" into "~-x", so the match must end at a separator
    // or at the end of the path. What follows the home is kept as it is, even a lone slash, and an
    // empty home shortens nothing.
    const std::vector<HomeCase> cases = {
        {"/home/u/Movies/Vantrel", "/home/u", "~/Movies/Vantrel"},
        {"/home/u", "/home/u", "~"},
        {"/home/u/", "/home/u", "~/"},
        // A folder beside the home whose name starts with the home's.
        {"/home/u-x", "/home/u", "/home/u-x"},
        {"/home/u-x/shots", "/home/u", "/home/u-x/shots"},
        // The home's path further in is not the home.
        {"/srv/home/u/shots", "/home/u", "/srv/home/u/shots"},
        {"/home/u/x/home/u", "/home/u", "~/x/home/u"},
        {"/var/shots", "/home/u", "/var/shots"},
        // A home of "/" shortens only itself.
        {"/", "/", "~"},
        {"/var/shots", "/", "/var/shots"},
        {"/home/u/shots", "", "/home/u/shots"},
    };
    for (const HomeCase& c : cases)
        EXPECT_EQ(abbreviatedHomePath(c.path, c.home), c.shown)
            << c.path.toStdString() << " in " << c.home.toStdString();
}

// A folder row over a temporary home-relative folder; the setter records each call and
// passes the value back as the owner would.
class FolderRow : public ::testing::Test {
protected:
    // Makes QFileDialog use Qt's own widgets, which the tests can inspect and drive. The attribute
    // has to be set before a chooser opens.
    void SetUp() override { QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs); }

    // No value for current means that the fallback is in use. Calling this again replaces the row,
    // along with any chooser that is its child.
    void make(std::optional<QString> current, QString fallback)
    {
        row = std::make_unique<DirectoryPickerRow>(QStringLiteral("Video"),
                                                   QStringLiteral("Where screen recordings are saved."), current,
                                                   fallback, [this](const std::optional<QString>& folder) {
                                                       // The callback reads row and fallbackFolder when it
                                                       // runs, not when it is created. Both are assigned
                                                       // after the constructor returns, so the row must not
                                                       // call its setter while being built.
                                                       calls.push_back(folder);
                                                       row->setFolders(folder, fallbackFolder);
                                                   });
        fallbackFolder = fallback;
        showAt(*row, 560);
    }

    QLabel* path() const { return row->findChild<QLabel*>(QStringLiteral("folderPath")); }
    QPushButton* button(const char* name) const { return row->findChild<QPushButton*>(QString::fromLatin1(name)); }
    QFileDialog* openChooser()
    {
        // click() runs the button's handler before returning, so the chooser must be opened
        // without a nested event loop; a blocking one would stop the test here.
        button("chooseFolderButton")->click();
        // The chooser is found as a descendant of the row. Only one match is returned, so a
        // chooser left over from an earlier opening could be picked up instead of a new one.
        auto* dialog = row->findChild<QFileDialog*>();
        // ASSERT cannot be used in a function that returns a value, so callers check the pointer
        // again before using it.
        EXPECT_NE(dialog, nullptr);
        return dialog;
    }

    // Members are destroyed in reverse order, which would end calls and fallbackFolder before the
    // row whose callback uses them. Resetting here makes the row go first.
    void TearDown() override { row.reset(); }

    std::unique_ptr<DirectoryPickerRow> row;
    // The setter receives only the chosen folder, while setFolders() needs the fallback as well.
    QString fallbackFolder;
    // Every value the row passed to its setter, in order; an entry without a value means a return
    // to the fallback.
    std::vector<std::optional<QString>> calls;
};

TEST_F(FolderRow, FallbackIsDimmedWithoutDefault)
{
    const QString fallback = home() + QStringLiteral("/Videos/Vantrel");
    make(std::nullopt, fallback);
    EXPECT_EQ(path()->text(), QStringLiteral("~/Videos/Vantrel"));
    EXPECT_EQ(path()->toolTip(), fallback);
    EXPECT_LT(alphaOf(path()), 1.0);
    EXPECT_FALSE(button("defaultFolderButton")->isVisible());
    EXPECT_TRUE(calls.empty());
}

TEST_F(FolderRow, ChosenFolderIsPrimaryAndDefaultReturnsToFallback)
{
    const QString chosen = home() + QStringLiteral("/Clips");
    make(chosen, home() + QStringLiteral("/Videos/Vantrel"));
    EXPECT_EQ(path()->text(), QStringLiteral("~/Clips"));
    EXPECT_EQ(path()->toolTip(), chosen);
    EXPECT_DOUBLE_EQ(alphaOf(path()), 1.0);
    ASSERT_TRUE(button("defaultFolderButton")->isVisible());

    button("defaultFolderButton")->click();
    QApplication::processEvents();
    ASSERT_EQ(calls.size(), 1U);
    // The button must pass "no folder" and not the fallback's path, which would count as a choice
    // of its own.
    EXPECT_EQ(calls[0], std::nullopt);
    // The new text arrives through the fixture's callback, which hands the value back with
    // setFolders().
    EXPECT_EQ(path()->text(), QStringLiteral("~/Videos/Vantrel"));
    EXPECT_LT(alphaOf(path()), 1.0);
    EXPECT_FALSE(button("defaultFolderButton")->isVisible());
}

TEST_F(FolderRow, LongPathIsShortenedInTheMiddle)
{
    // 137 characters in all, far too long for the label, with a recognisable start and end that
    // must survive the shortening.
    const QString chosen = QStringLiteral("/srv/") + QString(60, u'a') + QStringLiteral("/") + QString(60, u'b')
                           + QStringLiteral("/Recordings");
    make(chosen, home());
    EXPECT_LE(path()->width(), 190);
    EXPECT_TRUE(path()->text().startsWith(QStringLiteral("/srv/")));
    EXPECT_TRUE(path()->text().endsWith(QStringLiteral("Recordings")));
    // U+2026 is the single ellipsis character, so three separate dots would not pass.
    EXPECT_TRUE(path()->text().contains(QChar(0x2026)));
    EXPECT_EQ(path()->toolTip(), chosen);
    EXPECT_LE(row->sizeHint().width(), 560);
}

TEST_F(FolderRow, ChooserIsWindowModalAndStartsInTheShownFolder)
{
    QTemporaryDir fallback;
    QTemporaryDir chosen;
    // The two temporary folders differ, so the second round shows that a chosen folder wins over
    // the fallback as the starting point.
    for (const bool withCurrent : {false, true}) {
        SCOPED_TRACE(withCurrent);
        make(withCurrent ? std::optional(chosen.path()) : std::nullopt, fallback.path());
        QFileDialog* dialog = openChooser();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
        EXPECT_EQ(dialog->fileMode(), QFileDialog::Directory);
        EXPECT_EQ(dialog->labelText(QFileDialog::Accept), QStringLiteral("Choose folder"));
        // Canonical paths are compared because the temporary folder may be reached through a
        // symbolic link.
        EXPECT_EQ(QDir(dialog->directory()).canonicalPath(),
                  QDir(withCurrent ? chosen.path() : fallback.path()).canonicalPath());
        EXPECT_TRUE(dialog->isVisible());
        dialog->reject();
    }
    EXPECT_TRUE(calls.empty());
}

// A folder that is not there yet (the default one is made by the first save) opens the
// chooser in the nearest folder above it that is, never in the program's working folder.
TEST_F(FolderRow, ChooserStartsInTheNearestFolderThatExists)
{
    QTemporaryDir base;
    ASSERT_TRUE(QDir(base.path()).mkpath(QStringLiteral("Videos")));
    // Two levels are missing, Vantrel and More, so the search has to climb twice before it reaches
    // Videos.
    const QString missing = QDir(base.path()).filePath(QStringLiteral("Videos/Vantrel/More"));
    for (const bool asCurrent : {false, true}) {
        SCOPED_TRACE(asCurrent);
        // When the missing folder is the current one, the fallback is the existing base folder.
        // Opening in Videos then proves that the search climbed from the current folder instead of
        // switching to the fallback.
        make(asCurrent ? std::optional(missing) : std::nullopt, asCurrent ? base.path() : missing);
        QFileDialog* dialog = openChooser();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(QDir(dialog->directory()).canonicalPath(),
                  QDir(QDir(base.path()).filePath(QStringLiteral("Videos"))).canonicalPath());
        dialog->reject();
    }
    EXPECT_TRUE(calls.empty());
    EXPECT_FALSE(QFileInfo::exists(missing)) << "looking makes no folder";
}

TEST_F(FolderRow, ConfirmedFolderIsStoredAndCancelKeepsIt)
{
    QTemporaryDir base;
    ASSERT_TRUE(QDir(base.path()).mkpath(QStringLiteral("Picked")));
    const QString picked = QDir(base.path()).filePath(QStringLiteral("Picked"));
    make(std::nullopt, base.path());

    QFileDialog* dialog = openChooser();
    ASSERT_NE(dialog, nullptr);
    dialog->reject();
    // Lets whatever the rejected chooser left pending run first, so that a late setter call would
    // be seen by the next check.
    QApplication::processEvents();
    EXPECT_TRUE(calls.empty());
    EXPECT_FALSE(button("defaultFolderButton")->isVisible());

    dialog = openChooser();
    ASSERT_NE(dialog, nullptr);
    test::chooseInFileDialog(*dialog, picked);
    // accept() is protected in QFileDialog, so it is invoked by name through the meta-object. On
    // the same thread that is a direct call, and the setter has to have run by the next line.
    QMetaObject::invokeMethod(dialog, "accept");
    ASSERT_EQ(calls.size(), 1U);
    ASSERT_TRUE(calls[0].has_value());
    EXPECT_EQ(QDir(*calls[0]).canonicalPath(), QDir(picked).canonicalPath());
    // Visible only because the callback passed the picked folder back to the row, which now has a
    // choice to undo.
    EXPECT_TRUE(button("defaultFolderButton")->isVisible());
}

} // namespace
} // namespace vantrel::test
