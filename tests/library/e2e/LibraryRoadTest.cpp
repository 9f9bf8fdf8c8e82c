// The media library through the real application: the test starts the vantrel binary with a
// temporary home and a session bus of its own, opens the control panel from the tray icon,
// finds buttons and library cells in the program's accessibility tree and clicks them with
// xdotool, presses the global chords, and reads the library's listings from its debug log.
// Every wait is for something the program shows or says, with limits meant for a loaded
// machine.
#include "support/desktop/AccessibleApp.h"
#include "support/AppProcess.h"
#include "support/XSession.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <QUrl>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

namespace {

using vantrel::test::AccessibilityTree;
using vantrel::test::AccessibleApp;
using vantrel::test::AccessibleElement;
using vantrel::test::AccessibleNode;
using vantrel::test::AppProcess;
using vantrel::test::FileManagerStub;
using vantrel::test::PrivateSessionBus;
using vantrel::test::xdotool;

// Limits for a broken run, not timing checks.
constexpr int uiLimitMs = 30000;
constexpr int recordingLimitMs = 60000;

// One listing the library logged: "library listed <N> in <folder>: <name>, <name>, …".
struct Listing {
    int count = 0;
    QString folder;
    QStringList names;
};

std::vector<Listing> listingsIn(const QString& log, const QString& folder)
{
    static const QRegularExpression line(QStringLiteral(R"(library listed (\d+) in (.+?):(?: (.*))?$)"),
                                         QRegularExpression::MultilineOption);
    std::vector<Listing> found;
    for (const QRegularExpressionMatch& m : line.globalMatch(log)) {
        if (QDir::cleanPath(m.captured(2)) != QDir::cleanPath(folder))
            continue;
        const QString names = m.captured(3).trimmed();
        found.push_back({m.captured(1).toInt(), m.captured(2),
                         names.isEmpty() ? QStringList() : names.split(QStringLiteral(", "))});
    }
    return found;
}

std::string describe(const std::vector<Listing>& listings)
{
    std::string text;
    for (const Listing& l : listings)
        text += "\n  " + std::to_string(l.count) + ": " + l.names.join(QStringLiteral(", ")).toStdString();
    return text.empty() ? std::string(" none") : text;
}

// Sets the file's modification time, so the fixtures have an order of their own.
bool touch(const QString& path, const QDateTime& modified)
{
    QFile file(path);
    return file.open(QIODevice::ReadWrite) && file.setFileTime(modified, QFileDevice::FileModificationTime);
}

bool makePng(const QString& path, QColor colour, const QDateTime& modified)
{
    QImage image(96, 64, QImage::Format_RGB32);
    image.fill(colour);
    return QDir().mkpath(QFileInfo(path).path()) && image.save(path, "PNG") && touch(path, modified);
}

// A two-second movie made by ffmpeg, the way any other program would leave one in the folder.
bool makeMovie(const QString& path, const QDateTime& modified)
{
    QDir().mkpath(QFileInfo(path).path());
    QProcess ffmpeg;
    ffmpeg.setProcessChannelMode(QProcess::MergedChannels);
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=320x240:rate=30", "-t", "2", "-pix_fmt",
                  "yuv420p", "-c:v", "libx264", "-preset", "ultrafast", "-threads", "2", path});
    return ffmpeg.waitForFinished(60000) && ffmpeg.exitCode() == 0 && touch(path, modified);
}

// The control panel opens on its capture tab.
const QJsonObject captureTab{{"panel.tab", "capture"}};

class LibraryRoadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        VANTREL_REQUIRE_X();
        ASSERT_TRUE(session.startBus());
        ASSERT_TRUE(fileManager.registerOn(bus.connection()));
        app.setLoggingRules(QStringLiteral("app.vantrel.screenshot.debug=true;app.vantrel.editor.debug=true;"
                                           "app.vantrel.recording.info=true"));
    }
    void TearDown() override
    {
        xdotool({"key", "Escape"});
        app.stop();
    }

    // Starts the program with `defaults` (key → value) besides a finished first-run guide, and
    // finds it in the accessibility tree.
    void launch(const QJsonObject& defaults = {}) { ASSERT_TRUE(session.launch(defaults, uiLimitMs)); }

    QString shotsFolder() const { return QDir::cleanPath(app.homeFile(QStringLiteral("Pictures/Vantrel"))); }
    QString videosFolder() const { return QDir::cleanPath(app.homeFile(QStringLiteral("Videos/Vantrel"))); }
    QString log() { return app.log(); }
    std::vector<Listing> listings(const QString& folder) { return listingsIn(log(), folder); }

    // Waits for a listing of `folder`, after the first `seen` ones, that satisfies `match`.
    template <class Match> std::optional<Listing> waitForListing(const QString& folder, size_t seen, Match match)
    {
        std::optional<Listing> found;
        (void)QTest::qWaitFor(
            [&] {
                const std::vector<Listing> all = listings(folder);
                for (size_t i = seen; i < all.size(); ++i)
                    if (match(all[i])) {
                        found = all[i];
                        return true;
                    }
                return false;
            },
            uiLimitMs);
        return found;
    }

    // Opens the control panel with a click on the tray icon, as a user does.
    ::testing::AssertionResult openPanel() { return session.openControlPanel(uiLimitMs); }

    ::testing::AssertionResult clickButton(const QString& name) { return session.clickButton(name, uiLimitMs); }
    ::testing::AssertionResult clickOn(const AccessibleElement& element, int button = 1)
    {
        return session.clickOn(element, button);
    }

    // The showing top-level window named `title`.
    std::optional<AccessibleElement> waitForWindow(const std::function<bool(const QString&)>& title)
    {
        return tree.waitFor(
            root, [&](const AccessibleElement& e) { return e.depth == 0 && title(e.name); }, uiLimitMs);
    }

    // The showing windows and what they hold, for failure messages.
    std::string shownTree() const { return session.showingTree(); }

    // Gives the keyboard to a window of the test's own, as to another program.
    ::testing::AssertionResult giveKeyboardAway()
    {
        if (!pad) {
            pad = std::make_unique<QWidget>();
            pad->setWindowTitle(QStringLiteral("Library road pad"));
            pad->setGeometry(40, 700, 240, 160);
        }
        if (!vantrel::test::activateAndWait(pad.get()))
            return ::testing::AssertionFailure() << "the test's own window did not take the keyboard";
        // The program learns it lost the keyboard a moment later.
        const bool inactive = QTest::qWaitFor(
            [&] {
                for (const AccessibleNode& window : tree.children(root))
                    if (tree.isActive(window))
                        return false;
                return true;
            },
            uiLimitMs);
        if (!inactive)
            return ::testing::AssertionFailure() << "a window of the program stayed active";
        return ::testing::AssertionSuccess();
    }

    // Gives the keyboard to a window of the test's own, then brings the program's window
    // whose title matches `titlePattern` (a regular expression) forward: the window becomes
    // the active one, which the library answers with a rescan.
    ::testing::AssertionResult bringForward(const QString& titlePattern)
    {
        if (auto away = giveKeyboardAway(); !away)
            return away;
        // A screenshot hides the program's windows for its grab and shows them again after it.
        return session.activateWindowNamed(titlePattern, uiLimitMs);
    }

    // Two screenshots an hour apart (the older red, the newer green) in the folder, the stitch
    // tray opened on them with "Edit images" and both listed; `cell` is the newer one's.
    void openTrayOnTwoShots(const QString& older, const QString& newer, std::optional<AccessibleElement>& cell)
    {
        const QDateTime now = QDateTime::currentDateTime();
        ASSERT_TRUE(makePng(shotsFolder() + "/" + older, Qt::red, now.addSecs(-7200)));
        ASSERT_TRUE(makePng(shotsFolder() + "/" + newer, Qt::green, now.addSecs(-3600)));
        ASSERT_NO_FATAL_FAILURE(launch(captureTab));
        ASSERT_TRUE(openPanel()) << log().toStdString();
        ASSERT_TRUE(clickButton(QStringLiteral("Edit images")));
        ASSERT_TRUE(waitForListing(shotsFolder(), 0, [](const Listing& l) { return l.count == 2; }))
            << describe(listings(shotsFolder())) << "\n"
            << log().toStdString();
        cell = waitForCell(newer);
        ASSERT_TRUE(cell) << "no cell names " << newer.toStdString();
    }

    // The library cell of `fileName`: the showing object named after the file (the editor's
    // title carries the name too).
    std::optional<AccessibleElement> waitForCell(const QString& fileName)
    {
        return tree.waitFor(
            root, [&](const AccessibleElement& e) { return e.depth > 0 && e.name == fileName; }, uiLimitMs);
    }

    // Opens the context menu of `cell` with a right click and picks an entry with the
    // keyboard: the menu opens with none chosen, and `keys` ("Up" for the last entry) move
    // to the one wanted. The menu is a popup, which Qt keeps out of the accessibility tree.
    ::testing::AssertionResult pickFromContextMenu(const AccessibleElement& cell, const QStringList& keys)
    {
        const QRect box = tree.extents(cell.node);
        if (box.isEmpty())
            return ::testing::AssertionFailure() << cell.name.toStdString() << " has no place on screen";
        const QList<QRect> before = app.visibleWindows();
        if (auto clicked = vantrel::test::clickAt(box.center(), 3); !clicked)
            return clicked;
        // The menu opens at the pointer.
        const bool shown = app.waitForWindow(
            [&](const QRect& w) { return !before.contains(w) && w.adjusted(-4, -4, 4, 4).contains(box.center()); },
            uiLimitMs);
        if (!shown)
            return ::testing::AssertionFailure() << "no context menu opened on " << cell.name.toStdString();
        QStringList args{QStringLiteral("key")};
        args << keys << QStringLiteral("Return");
        return xdotool(args);
    }

    AccessibleApp session{QStringLiteral(VANTREL_BINARY)};
    PrivateSessionBus& bus = session.bus;
    AppProcess& app = session.app;
    AccessibilityTree& tree = session.tree;
    AccessibleNode& root = session.root;
    FileManagerStub fileManager;
    std::unique_ptr<QWidget> pad;
};

bool isEditorTitle(const QString& title)
{
    return title == QStringLiteral("Video editor") || title.startsWith(QStringLiteral("Editing"));
}

} // namespace

// "Edit images" opens the stitch tray, whose library lists the screenshots already in the
// folder, newest first (not by name); a screenshot taken with the chord comes first in the
// listing made when the tray comes forward again.
TEST_F(LibraryRoadTest, EditImagesListsTheFolderNewestFirstAndANewShotComesFirst)
{
    const QDateTime now = QDateTime::currentDateTime();
    ASSERT_TRUE(makePng(shotsFolder() + "/b-oldest.png", Qt::red, now.addSecs(-3 * 3600)));
    ASSERT_TRUE(makePng(shotsFolder() + "/c-middle.png", Qt::green, now.addSecs(-2 * 3600)));
    ASSERT_TRUE(makePng(shotsFolder() + "/a-newest.png", Qt::blue, now.addSecs(-3600)));
    ASSERT_NO_FATAL_FAILURE(launch(captureTab));

    ASSERT_TRUE(openPanel()) << log().toStdString();
    ASSERT_TRUE(clickButton(QStringLiteral("Edit images")));
    ASSERT_TRUE(waitForWindow([](const QString& t) { return t == QStringLiteral("Stitch images"); }))
        << shownTree() << "\n"
        << log().toStdString();
    const QStringList fixtures{"a-newest.png", "c-middle.png", "b-oldest.png"};
    const auto first = waitForListing(shotsFolder(), 0, [&](const Listing& l) { return l.names == fixtures; });
    ASSERT_TRUE(first) << describe(listings(shotsFolder())) << "\n" << log().toStdString();
    EXPECT_EQ(first->count, 3);

    // The chord is pressed while another program has the keyboard: a window of the program
    // in front would leave the screen for the shot.
    ASSERT_TRUE(giveKeyboardAway());
    const size_t seen = listings(shotsFolder()).size();
    ASSERT_TRUE(xdotool({"key", "ctrl+alt+4"}));
    QString shot;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const QStringList names = QDir(shotsFolder()).entryList({"screenshot-*.png"}, QDir::Files);
            if (names.isEmpty() || QImage(shotsFolder() + u'/' + names.first()).isNull())
                return false;
            shot = names.first();
            return true;
        },
        uiLimitMs))
        << log().toStdString();
    // The tray coming forward again rescans.
    ASSERT_TRUE(bringForward(QStringLiteral("^Stitch images$"))) << log().toStdString();
    const auto next = waitForListing(shotsFolder(), seen, [&](const Listing& l) { return l.names.size() == 4; });
    ASSERT_TRUE(next) << describe(listings(shotsFolder())) << "\n" << log().toStdString();
    EXPECT_EQ(next->names, QStringList{shot} + fixtures);
    EXPECT_EQ(next->count, 4);
}

// While a recording runs its movie grows in the videos folder, and the editor's library
// leaves it out of every listing, under its final name or its hidden one; after the stop
// the open editor lists it first.
TEST_F(LibraryRoadTest, AGrowingRecordingIsNeverListedAndComesFirstOnceSaved)
{
    ASSERT_TRUE(makeMovie(videosFolder() + "/older.mp4", QDateTime::currentDateTime().addSecs(-3600)));
    ASSERT_NO_FATAL_FAILURE(launch({{"panel.tab", "record"}, {"prefs.openEditorAfterRecording", true}}));
    ASSERT_TRUE(openPanel()) << log().toStdString();
    ASSERT_TRUE(clickButton(QStringLiteral("Edit video")));
    ASSERT_TRUE(waitForWindow(isEditorTitle)) << shownTree() << "\n" << log().toStdString();
    ASSERT_TRUE(waitForListing(videosFolder(), 0, [](const Listing& l) { return l.names == QStringList{"older.mp4"}; }))
        << describe(listings(videosFolder())) << "\n"
        << log().toStdString();

    ASSERT_TRUE(xdotool({"key", "ctrl+alt+r"}));
    ASSERT_TRUE(app.waitForLog(QStringLiteral("bắt đầu →"), uiLimitMs)) << log().toStdString();
    const QRegularExpressionMatch started = QRegularExpression(QStringLiteral("(?m)bắt đầu → (.*)$")).match(log());
    ASSERT_TRUE(started.hasMatch());
    const QString recording = QFileInfo(started.captured(1).trimmed()).fileName();
    // The movie grows in a hidden file beside its final name until the stop.
    const QFileInfo growing(videosFolder() + "/." + recording + ".part");
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            QFileInfo now = growing;
            now.refresh();
            return now.exists() && now.size() > 0;
        },
        uiLimitMs))
        << growing.filePath().toStdString() << "\n"
        << log().toStdString();

    const size_t seen = listings(videosFolder()).size();
    ASSERT_TRUE(bringForward(QStringLiteral("^(Video editor|Editing)")));
    const auto during = waitForListing(videosFolder(), seen, [](const Listing&) { return true; });
    ASSERT_TRUE(during) << "bringing the editor forward made no listing" << describe(listings(videosFolder()));
    QTest::qWait(1000); // recording a little longer
    ASSERT_TRUE(xdotool({"key", "ctrl+alt+r"}));
    ASSERT_TRUE(app.waitForLog(QStringLiteral("đã lưu →"), recordingLimitMs)) << log().toStdString();
    const auto saved = waitForListing(videosFolder(), seen,
                                      [&](const Listing& l) { return l.names.value(0) == recording; });
    ASSERT_TRUE(saved) << describe(listings(videosFolder())) << "\n" << log().toStdString();
    EXPECT_EQ(saved->names, (QStringList{recording, "older.mp4"}));

    // Every listing made before the stop left the file out.
    const std::vector<Listing> all = listings(videosFolder());
    const auto savedAt = std::find_if(all.begin(), all.end(),
                                      [&](const Listing& l) { return l.names.contains(recording); });
    for (auto it = all.begin(); it != savedAt; ++it)
        EXPECT_EQ(it->names, QStringList{"older.mp4"});
    EXPECT_GT(savedAt - all.begin(), ptrdiff_t(seen)) << "no listing while the recording ran" << describe(all);
}

// With the editor closed, a finished recording opens it, and its library lists the new file
// first.
TEST_F(LibraryRoadTest, AFinishedRecordingOpensTheEditorWithTheRecordingListedFirst)
{
    ASSERT_TRUE(makeMovie(videosFolder() + "/older.mp4", QDateTime::currentDateTime().addSecs(-3600)));
    ASSERT_NO_FATAL_FAILURE(launch({{"panel.tab", "record"}, {"prefs.openEditorAfterRecording", true}}));
    ASSERT_TRUE(xdotool({"key", "ctrl+alt+r"}));
    ASSERT_TRUE(app.waitForLog(QStringLiteral("bắt đầu →"), uiLimitMs)) << log().toStdString();
    QTest::qWait(1500); // recording
    ASSERT_TRUE(xdotool({"key", "ctrl+alt+r"}));
    ASSERT_TRUE(app.waitForLog(QStringLiteral("đã lưu →"), recordingLimitMs)) << log().toStdString();
    const QStringList saved = QDir(videosFolder()).entryList({"recording-*.mp4"}, QDir::Files);
    ASSERT_EQ(saved.size(), 1);

    EXPECT_TRUE(waitForWindow(isEditorTitle)) << shownTree() << "\n" << log().toStdString();
    const auto listing = waitForListing(videosFolder(), 0,
                                        [&](const Listing& l) { return l.names.contains(saved[0]); });
    ASSERT_TRUE(listing) << describe(listings(videosFolder())) << "\n" << log().toStdString();
    EXPECT_EQ(listing->names, (QStringList{saved[0], "older.mp4"}));
}

// A click on a recording's cell puts it on the editor's timeline; the cell's usage badge then
// counts its clips.
TEST_F(LibraryRoadTest, AClickOnARecordingAppendsItAndItsBadgeCountsTheClips)
{
    ASSERT_TRUE(makeMovie(videosFolder() + "/clip.mp4", QDateTime::currentDateTime().addSecs(-60)));
    ASSERT_NO_FATAL_FAILURE(launch({{"panel.tab", "record"}}));
    ASSERT_TRUE(openPanel()) << log().toStdString();
    ASSERT_TRUE(clickButton(QStringLiteral("Edit video")));
    ASSERT_TRUE(waitForWindow(isEditorTitle)) << shownTree() << "\n" << log().toStdString();
    ASSERT_TRUE(waitForListing(videosFolder(), 0, [](const Listing& l) { return l.names == QStringList{"clip.mp4"}; }))
        << describe(listings(videosFolder())) << "\n"
        << log().toStdString();
    const auto badge = [&](const QString& text) {
        return tree.waitFor(
            root, [&](const AccessibleElement& e) { return e.name == text || e.name.endsWith(u' ' + text); },
            uiLimitMs);
    };

    auto cell = waitForCell(QStringLiteral("clip.mp4"));
    ASSERT_TRUE(cell) << "no cell names clip.mp4";
    EXPECT_FALSE(tree.find(root, [](const AccessibleElement& e) { return e.name.startsWith(QStringLiteral("×")); }));
    ASSERT_TRUE(clickOn(*cell));
    EXPECT_TRUE(badge(QStringLiteral("×1"))) << log().toStdString();
    // A second click cuts one more clip of the source already loaded.
    cell = waitForCell(QStringLiteral("clip.mp4"));
    ASSERT_TRUE(cell);
    ASSERT_TRUE(clickOn(*cell));
    EXPECT_TRUE(badge(QStringLiteral("×2"))) << shownTree() << "\n" << log().toStdString();
}

// "Move to Trash" in a screenshot cell's menu moves the file into the XDG Trash of the home,
// with the record of where it came from, and the cell goes.
TEST_F(LibraryRoadTest, MoveToTrashLeavesTheFileInTheTrashWithItsRecord)
{
    std::optional<AccessibleElement> cell;
    ASSERT_NO_FATAL_FAILURE(openTrayOnTwoShots(QStringLiteral("keep.png"), QStringLiteral("discard me.png"), cell));

    ASSERT_TRUE(pickFromContextMenu(*cell, {"Up"})); // the last entry
    const QString original = shotsFolder() + "/discard me.png";
    ASSERT_TRUE(QTest::qWaitFor([&] { return !QFile::exists(original); }, uiLimitMs)) << log().toStdString();
    const QString trash = app.homeFile(QStringLiteral("data/Trash"));
    EXPECT_TRUE(QFile::exists(trash + "/files/discard me.png"));
    // The record is made empty before the move and written after it.
    QFile info(trash + "/info/discard me.png.trashinfo");
    QString record;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            info.close();
            record = info.open(QIODevice::ReadOnly) ? QString::fromUtf8(info.readAll()) : QString();
            return record.endsWith(u'\n');
        },
        uiLimitMs))
        << "the record stayed \"" << record.toStdString() << '"';
    ASSERT_TRUE(info.isOpen()) << "no .trashinfo in " << trash.toStdString();
    EXPECT_TRUE(record.startsWith(QStringLiteral("[Trash Info]"))) << record.toStdString();
    const QRegularExpressionMatch path = QRegularExpression(QStringLiteral("(?m)^Path=(.*)$")).match(record);
    ASSERT_TRUE(path.hasMatch()) << record.toStdString();
    EXPECT_EQ(QUrl::fromPercentEncoding(path.captured(1).toUtf8()), original);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("(?m)^DeletionDate=\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d"))
                    .match(record)
                    .hasMatch())
        << record.toStdString();
    EXPECT_TRUE(QFile::exists(shotsFolder() + "/keep.png"));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return !tree.find(root,
                              [](const AccessibleElement& e) { return e.name == QStringLiteral("discard me.png"); });
        },
        uiLimitMs))
        << "the trashed file's cell stayed";
}

// "Show in File Manager" asks the session's file manager to show the file: the request
// reaches org.freedesktop.FileManager1 on the session bus with the file's URI.
TEST_F(LibraryRoadTest, ShowInFileManagerAsksTheSessionsFileManagerForTheFile)
{
    std::optional<AccessibleElement> cell;
    ASSERT_NO_FATAL_FAILURE(openTrayOnTwoShots(QStringLiteral("other.png"), QStringLiteral("shown #1.png"), cell));

    ASSERT_TRUE(pickFromContextMenu(*cell, {"Up", "Up"})); // the entry above the separator
    ASSERT_TRUE(QTest::qWaitFor([&] { return !fileManager.calls().empty(); }, uiLimitMs)) << log().toStdString();
    const QString uri = QUrl::fromLocalFile(shotsFolder() + "/shown #1.png").toString();
    EXPECT_EQ(fileManager.calls(), std::vector<QStringList>{QStringList{uri}});
    EXPECT_TRUE(QFile::exists(shotsFolder() + "/shown #1.png"));
}
