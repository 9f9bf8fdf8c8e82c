// Drops on the timeline's content over a model of in-memory movies: the files are real (the
// library checks that they exist), their pictures come from the rig's loader by file name.
#include "editor/track/TimelineDropDelegate.h"

#include "editor/ModelRig.h"
#include "library/VideoLibraryModel.h"
#include "library/panels/LibraryCell.h"
#include "library/panels/VideoLibraryPanel.h"

#include <QDir>
#include <QWindow>
#include <qpa/qplatformdrag.h>
#include <qpa/qwindowsysteminterface.h>
#include <QMimeData>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

namespace vantrel {
namespace {

using test::FakeMovie;
using test::ModelRig;

// Plays whole drags through Qt's window system interface, so the content widget gets them by the
// same route as a drag from outside, and checks where the movies end up. Each test fills the rig's
// timeline, packs files into mime data, then enters, moves, leaves or drops at a chosen x. The
// delegate turns that x into a slot and hands the movies to the model and the library, whose state
// the tests read back. Drops finish later than the drop call, so dropAndWait has to run before
// clips, status or library are looked at.
struct DropTest : testing::Test {
    // Lengths in seconds. At 80 points per second a.mp4 is 160 points wide and b.mp4 320, and the
    // x values in the tests are chosen from these widths.
    ModelRig rig{{{"a.mp4", FakeMovie::of(2)},
                  {"b.mp4", FakeMovie::of(4)},
                  {"new.mov", FakeMovie::of(1)},
                  {"other.M4V", FakeMovie::of(1)}}};
    QTemporaryDir elsewhere;
    QTemporaryDir recordings;
    // Asks for the folder through a callback that reads recordings, so recordings must be declared
    // before the library and outlive it.
    VideoLibraryModel library{[this] { return recordings.path(); }};
    QWidget content;
    // Declared after content so that it is destroyed first: a child still alive when content goes
    // would be deleted by it, though it is a member and not on the heap.
    QWidget ruler{&content};
    QWidget row{&content};
    QList<std::optional<int>> reported;
    // Last, because it refers to the model, the library and, through its callback, to reported: it
    // is built after them and destroyed before them.
    TimelineDropDelegate delegate{*rig.model, library, [this](std::optional<int> index) { reported << index; }};

    DropTest()
    {
        content.resize(1000, 82);
        // The ruler and the clip row take no drops: the content gets them, at its own x.
        ruler.setGeometry(0, 0, 1000, 22);
        row.setGeometry(0, 22, 1000, 60);
        delegate.install(&content);
        content.show();
        // The drag helpers need content's window handle, which exists only once the widget has
        // been shown.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&content));
    }

    // An empty file; the rig's loader knows its movie by name.
    QString file(const QString& name, const QTemporaryDir& dir)
    {
        // Opening for writing creates the file, or empties one already there, so a test may ask
        // for the same name in the same folder again.
        QFile file(dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        return QFileInfo(file).absoluteFilePath();
    }
    // The caller owns the result; the tests put it in a unique_ptr.
    static QMimeData* filesData(const QStringList& paths)
    {
        auto* data = new QMimeData;
        QList<QUrl> urls;
        for (const QString& path : paths)
            urls << (path.contains(u':') ? QUrl(path) : QUrl::fromLocalFile(path));
        data->setUrls(urls);
        return data;
    }
    // The drag as the window system reports it over the content's window, at y = 40 (over the
    // stand-in for the clip row). Whether the timeline took it.
    bool enter(const QMimeData& data, double x) { return move(data, x) != Qt::IgnoreAction; }
    // Serves as enter too: Qt itself turns the first report over a widget into an enter event. A
    // refused drag comes back as IgnoreAction, whatever action the response carries.
    Qt::DropAction move(const QMimeData& data, double x)
    {
        const auto response = QWindowSystemInterface::handleDrag(content.windowHandle(), &data, QPoint(int(x), 40),
                                                                 Qt::CopyAction | Qt::MoveAction, Qt::LeftButton,
                                                                 Qt::NoModifier);
        return response.isAccepted() ? response.acceptedAction() : Qt::IgnoreAction;
    }
    void leave()
    {
        // Null mime data is how the platform tells Qt that the drag has left the window.
        QWindowSystemInterface::handleDrag(content.windowHandle(), nullptr, QPoint(), Qt::IgnoreAction, Qt::NoButton,
                                           Qt::NoModifier);
    }
    bool drop(const QMimeData& data, double x)
    {
        const auto response = QWindowSystemInterface::handleDrop(content.windowHandle(), &data, QPoint(int(x), 40),
                                                                 Qt::CopyAction | Qt::MoveAction, Qt::LeftButton,
                                                                 Qt::NoModifier);
        return response.isAccepted();
    }
    // Drags in, drops and waits until every file of the drop was handled.
    void dropAndWait(const QMimeData& data, double x)
    {
        // Set up before the drop, so that a signal sent while the drop call is still running is
        // counted.
        QSignalSpy handled(&delegate, &TimelineDropDelegate::dropHandled);
        // The drag must come in first: Qt gives a drop to the widget that the drag last entered. A
        // failed ASSERT here ends only this helper, and the calling test runs on.
        ASSERT_TRUE(enter(data, x));
        ASSERT_TRUE(drop(data, x));
        ASSERT_TRUE(QTest::qWaitFor([&] { return handled.count() == 1; }, 15000));
        rig.settle();
    }
};

TEST_F(DropTest, TheIndexIsTheSlotUnderThePointer)
{
    // With no clips each x means slot 0.
    EXPECT_EQ(delegate.index(300), 0); // empty timeline
    rig.add("a.mp4");
    rig.add("b.mp4");
    // Middles at x = 80 and x = 320 at 80 points per second.
    struct Case {
        // The index is the number of clip middles at or left of x: 79 is before the first, 80
        // exactly on it already counts. It stays between 0 and the number of clips, so -5 gives 0
        // and 5000 gives 2.
        double x;
        int index;
    } cases[] = {{-5, 0}, {0, 0}, {79, 0}, {80, 1}, {319, 1}, {320, 2}, {400, 2}, {5000, 2}};
    for (const Case& c : cases)
        EXPECT_EQ(delegate.index(c.x), c.index) << c.x;
}

TEST_F(DropTest, TheCaretFollowsThePointerAndGoesWhenTheDragLeaves)
{
    rig.add("a.mp4");
    rig.add("b.mp4");
    std::unique_ptr<QMimeData> data(filesData({file("new.mov", elsewhere)}));
    QSignalSpy changed(&delegate, &TimelineDropDelegate::insertionIndexChanged);
    ASSERT_TRUE(enter(*data, 10));
    EXPECT_EQ(delegate.insertionIndex(), 0);
    // 50 is still left of the first middle at 80, so nothing new is reported; 90 is past it and
    // gives 1.
    EXPECT_EQ(move(*data, 50), Qt::CopyAction);
    EXPECT_EQ(move(*data, 90), Qt::CopyAction);
    EXPECT_EQ(delegate.insertionIndex(), 1);
    // 300 is short of the second middle at 320 and keeps index 1; 330 changes it to 2.
    move(*data, 300);
    move(*data, 330);
    EXPECT_EQ(delegate.insertionIndex(), 2);
    move(*data, 70);
    leave();
    EXPECT_EQ(delegate.insertionIndex(), std::nullopt);
    // Reported once per change: 0, 1, 2, 0, none.
    EXPECT_EQ(changed.count(), 5);
    EXPECT_EQ(reported, (QList<std::optional<int>>{0, 1, 2, 0, std::nullopt}));
    // The drag left without a drop, so the timeline keeps its two clips.
    EXPECT_EQ(rig.model->document().clips().size(), 2);
}

TEST_F(DropTest, ALocalMovieGoesInAtTheHoveredSlot)
{
    rig.add("a.mp4");
    rig.add("b.mp4");
    std::unique_ptr<QMimeData> data(filesData({file("new.mov", elsewhere)}));
    // 200 lies past the middle of a.mp4 at 80 and before that of b.mp4 at 320, hence slot 1.
    ASSERT_TRUE(enter(*data, 200));
    EXPECT_EQ(delegate.insertionIndex(), 1);
    dropAndWait(*data, 200);
    EXPECT_EQ(delegate.insertionIndex(), std::nullopt);
    EXPECT_EQ(rig.names(), "a.mp4 new.mov b.mp4");
    // The movie that was dropped in becomes the selected clip.
    EXPECT_EQ(rig.model->document().selectedClipID(), rig.model->document().clips().at(1).id);
    EXPECT_FALSE(rig.model->isStatusError());
    EXPECT_EQ(library.errorText(), std::nullopt);
    // From outside the recordings folder: not noted in the library.
    EXPECT_FALSE(library.hasUnseenArrival());
}

TEST_F(DropTest, AMovieFromTheRecordingsFolderIsNotedInTheLibrary)
{
    const QString path = file("new.mov", recordings);
    std::unique_ptr<QMimeData> data(filesData({path}));
    dropAndWait(*data, 0);
    EXPECT_EQ(rig.names(), "new.mov");
    EXPECT_TRUE(library.hasUnseenArrival());
    ASSERT_FALSE(library.entries().isEmpty());
    EXPECT_EQ(library.entries().front().path, path);
}

TEST_F(DropTest, ARecordingDraggedFromTheLibraryPanelGoesInAtTheSlot)
{
    rig.add("a.mp4");
    rig.add("b.mp4");
    const QString path = file("new.mov", recordings);
    ASSERT_TRUE(library.noteRecording(path));
    VideoLibraryPanel panel(library, rig.model->document());
    panel.resize(260, 600);
    panel.show();
    LibraryCell* cell = nullptr;
    // The cells may turn up only after the event loop has run, so the test polls for the first
    // one.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const auto cells = panel.findChildren<LibraryCell*>();
            cell = cells.isEmpty() ? nullptr : cells.front();
            return cell != nullptr;
        },
        15000));
    ASSERT_EQ(cell->entry().path, path);
    // The payload is the one the cell makes for its own drags, so this fails if the panel and the
    // delegate stop agreeing on its form.
    std::unique_ptr<QMimeData> data(cell->dragData());
    // 400 is past both middles, so the slot is 2, after the last clip.
    dropAndWait(*data, 400);
    EXPECT_EQ(rig.names(), "a.mp4 b.mp4 new.mov");
}

TEST_F(DropTest, FilesOfOneDropGoInOneAfterAnotherAtTheSameSlot)
{
    rig.add("a.mp4");
    rig.add("b.mp4");
    std::unique_ptr<QMimeData> data(filesData({file("new.mov", elsewhere), file("other.M4V", elsewhere)}));
    dropAndWait(*data, 100);
    // Both files go in at slot 1: new.mov first, then other.M4V, which pushes it one place to the
    // right. The later file therefore stands first.
    EXPECT_EQ(rig.names(), "a.mp4 other.M4V new.mov b.mp4");
}

TEST_F(DropTest, OtherFilesAreRefusedWithAStatusAndTheRestStillGoIn)
{
    // Every status the model shows, with its error flag.
    QList<std::pair<QString, bool>> statuses;
    QObject::connect(rig.model.get(), &PreviewModel::statusChanged, [&] {
        statuses.append({rig.model->statusText(), rig.model->isStatusError()});
    });
    struct Case {
        // The last suffix decides, so clip.MP4.png is refused; a_edited.mp4 is refused in spite of
        // its supported suffix, with the same text.
        QString refused;
    } cases[] = {{"shot.png"}, {"a_edited.mp4"}, {"notes.txt"}, {"clip.MP4.png"}};
    for (const Case& c : cases) {
        statuses.clear();
        std::unique_ptr<QMimeData> data(filesData({file(c.refused, elsewhere), file("new.mov", elsewhere)}));
        // Clips pile up from case to case, so each drop is measured against the count just before
        // it.
        const int before = int(rig.model->document().clips().size());
        dropAndWait(*data, 0);
        EXPECT_EQ(rig.model->document().clips().size(), before + 1) << c.refused.toStdString();
        ASSERT_FALSE(statuses.isEmpty());
        // The refused file is listed first in the drop, so its message is the first status
        // recorded.
        EXPECT_EQ(statuses.front().first, "Could not accept " + c.refused + " — only MP4, MOV and M4V are supported.");
        EXPECT_TRUE(statuses.front().second);
    }
}

// The status line still tells of a refused file once the drop is done, whether the movies of
// the drop came before it or after it: their "Added …" does not hide the refusal.
TEST_F(DropTest, TheRefusalIsWhatTheStatusLineSaysOnceTheDropIsDone)
{
    const QString refusal = QStringLiteral("Could not accept shot.png — only MP4, MOV and M4V are supported.");
    struct Case {
        QStringList names;
        int added;
    } cases[] = {
        {{"shot.png", "new.mov"}, 1},
        {{"new.mov", "shot.png"}, 1},
        {{"new.mov", "shot.png", "other.M4V"}, 2},
    };
    for (const Case& c : cases) {
        QStringList paths;
        for (const QString& name : c.names)
            paths << file(name, elsewhere);
        std::unique_ptr<QMimeData> data(filesData(paths));
        const int before = int(rig.model->document().clips().size());
        dropAndWait(*data, 0);
        EXPECT_EQ(rig.model->document().clips().size(), before + c.added) << c.names.join(u' ').toStdString();
        EXPECT_EQ(rig.model->statusText().toStdString(), refusal.toStdString()) << c.names.join(u' ').toStdString();
        EXPECT_TRUE(rig.model->isStatusError()) << c.names.join(u' ').toStdString();
    }

    // A drop of movies only ends on its "Added …", as before.
    std::unique_ptr<QMimeData> movies(filesData({file("a.mp4", elsewhere)}));
    dropAndWait(*movies, 0);
    // The previous drop left the refusal showing as an error; a drop without refused files
    // replaces both the text and the flag.
    EXPECT_EQ(rig.model->statusText().toStdString(), "Added a.mp4");
    EXPECT_FALSE(rig.model->isStatusError());
}

TEST_F(DropTest, ADragWithoutALocalFileIsRefusedAtOnce)
{
    std::unique_ptr<QMimeData> web(filesData({"https://example.com/a.mp4"}));
    std::unique_ptr<QMimeData> text(new QMimeData);
    text->setText(QStringLiteral("a.mp4"));
    for (QMimeData* data : {web.get(), text.get()}) {
        EXPECT_FALSE(enter(*data, 10));
        EXPECT_EQ(delegate.insertionIndex(), std::nullopt);
        EXPECT_FALSE(drop(*data, 10));
    }
    // Not even an empty index is reported, since the caret was never shown.
    EXPECT_TRUE(reported.isEmpty());
    EXPECT_TRUE(rig.model->statusText().isEmpty());

    // A web address beside a local movie is passed over without a word.
    std::unique_ptr<QMimeData> mixed(filesData({"https://example.com/b.mp4", file("new.mov", elsewhere)}));
    dropAndWait(*mixed, 10);
    EXPECT_EQ(rig.names(), "new.mov");
    EXPECT_FALSE(rig.model->isStatusError());
}

TEST_F(DropTest, AFileGoneBeforeItsTurnIsReportedByTheLibrary)
{
    const QString gone = file("a.mp4", elsewhere);
    std::unique_ptr<QMimeData> data(filesData({gone}));
    // Removed after the mime data was made, so the drop still names the path. The drag is accepted
    // all the same; the loss shows only when the file is handled.
    ASSERT_TRUE(QFile::remove(gone));
    dropAndWait(*data, 0);
    EXPECT_TRUE(rig.model->document().clips().isEmpty());
    // The message is in the library's error text, and dropHandled still came, or dropAndWait would
    // have failed.
    EXPECT_EQ(library.errorText(), QStringLiteral("a.mp4 is gone"));
}

} // namespace
} // namespace vantrel
