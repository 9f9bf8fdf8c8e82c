/*
 * Checks how a tray is kept on disk, as a tray.json document with its images in a "shots" folder
 * beside it. The tests lay out such a folder in a temporary directory, run a TrayPersistence over
 * it and then look at the files, the log and the saveFinished signal. The order of calls matters:
 * a stored tray is loaded first, restoreFinished() then lets writes through, and a save asked
 * earlier is held back until that call. Saves finish asynchronously, so saveAndWait() runs the
 * event loop until the signal arrives.
 */
#include "tray/engine/ImageImport.h"
#include "tray/engine/TrayPersistence.h"

#include "screenshots/log/ScreenshotLog.h"
#include "support/FileBytes.h"
#include "support/ImageFixtures.h"
#include "support/LogCapture.h"
#include "support/UnreadableFiles.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <pthread.h>
#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <limits>

using namespace vantrel;
using namespace std::chrono_literals;

namespace {

// Kept as text because the cases paste them into JSON; id() turns them into a QUuid where one is
// needed. They differ only in the last digit.
const QString kA = QStringLiteral("0A1B2C3D-0000-4000-8000-00000000000A");
const QString kB = QStringLiteral("0A1B2C3D-0000-4000-8000-00000000000B");
const QString kC = QStringLiteral("0A1B2C3D-0000-4000-8000-00000000000C");

QUuid id(const QString& text)
{
    return QUuid::fromString(text);
}

QImage flat(int width, int height, QColor color)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(color);
    return image;
}

// Holds just the two keys a record cannot do without. The arguments are pasted in unescaped, so a
// file name with a quote or a backslash would break the JSON.
QString shotRecord(const QString& uuid, const QString& file)
{
    return QStringLiteral(R"({"id": "%1", "file": "%2"})").arg(uuid, file);
}

// A tray folder in a temporary directory, with the PNGs the cases name.
struct TrayFolder {
    // The tray is a subfolder of the temporary directory, which leaves room for files outside the
    // tray that still vanish with the test. Declare the folder before the persistence, so that the
    // directory is removed only after the persistence is gone.
    QTemporaryDir temp;
    QString path() const { return temp.path() + QStringLiteral("/tray"); }
    QString shot(const QString& name) const { return path() + QStringLiteral("/shots/") + name; }
    // A fatal assertion needs a function returning void and leaves only that function: when the
    // write fails the test is marked as failed but runs on.
    void writeDocument(const QString& json) const
    {
        QDir().mkpath(path());
        ASSERT_TRUE(test::writeBytes(path() + QStringLiteral("/tray.json"), json.toUtf8()));
    }
    void writePng(const QString& name, QColor color = Qt::red) const
    {
        QDir().mkpath(path() + QStringLiteral("/shots"));
        // Names such as "sub/B.png" need a parent folder of their own. The "shots" folder must
        // exist even for "../outside.png", since the path "shots/../outside.png" is resolved
        // through it.
        QDir().mkpath(QFileInfo(shot(name)).absolutePath());
        ASSERT_TRUE(flat(4, 3, color).save(shot(name), "PNG"));
    }
    // The System flag also brings in pipes and links that lead nowhere. Hidden files are not
    // listed; tests that care about them make their own listing.
    QStringList entries(const QString& sub) const
    {
        return QDir(path() + u'/' + sub).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System);
    }
};

// Each shot goes in twice under the same id, as a record in the document and as an image in the
// map. The record carries the name that TrayDocumentData::fileName() gives, and the order of the
// list becomes the order of the records.
TrayState stateOf(const QList<std::pair<QString, QImage>>& shots)
{
    TrayState state;
    for (const auto& [uuid, image] : shots) {
        state.data.shots.append({id(uuid), TrayDocumentData::fileName(id(uuid)), std::nullopt, std::nullopt});
        state.images.insert(id(uuid), image);
    }
    return state;
}

// Saves `state` through `persistence` and waits for the write to finish; the error, if any.
QString saveAndWait(TrayPersistence& persistence, TrayState state)
{
    // The spy has to listen before the save is asked for, or a quick signal could be missed. Its
    // wait() runs the event loop, without which a queued signal would not be delivered.
    QSignalSpy finished(&persistence, &TrayPersistence::saveFinished);
    persistence.scheduleSave(std::move(state));
    if (!finished.wait(30000))
        return QStringLiteral("no save finished");
    // The first argument of the first signal is the error text, and an empty string means success.
    // Before restoreFinished() no save ends, so a caller that forgets it waits the full 30 seconds
    // and gets "no save finished".
    return finished.at(0).at(0).toString();
}

// The members after the JSON have defaults, so a case for an unreadable document gives only its
// name and text. The record count is the one after loading, when records that share an id have
// already been reduced to one.
struct LoadCase {
    const char* name;
    QString json;
    QStringList pngs = {};           // written into "shots" before loading
    std::optional<int> records = {}; // none: the document is unreadable
    int images = 0;
    QStringList missing = {}; // the "file" names logged as missing or damaged
    std::function<void(const TrayState&)> check = {};
};

class TrayLoad : public testing::TestWithParam<LoadCase> {};

TEST_P(TrayLoad, ReadsTheDocumentAndItsImages)
{
    const LoadCase& c = GetParam();
    TrayFolder folder;
    folder.writeDocument(c.json);
    for (const QString& png : c.pngs)
        folder.writePng(png);
    TrayPersistence persistence(folder.path(), 0ms);

    test::LogCapture log("app.vantrel.screenshot");
    const std::optional<TrayState> state = persistence.load();
    const QStringList lines = log.lines();

    // An unreadable document gives no state at all, not an empty one. The log texts are Vietnamese
    // and compared literally; here only the opening is fixed, because the reason that follows
    // differs from case to case.
    if (!c.records) {
        EXPECT_FALSE(state);
        ASSERT_FALSE(lines.isEmpty());
        EXPECT_TRUE(lines.first().startsWith(u"khay: không đọc được tray.json — ")) << lines.first().toStdString();
        return;
    }
    ASSERT_TRUE(state);
    EXPECT_EQ(state->data.shots.size(), *c.records);
    EXPECT_EQ(state->images.size(), c.images);
    QStringList expected;
    for (const QString& file : c.missing)
        expected << QStringLiteral("khay: bỏ ảnh thiếu/hỏng ") + file;
    // The whole log is compared, so an extra line fails the test too. One line per image that was
    // not loaded comes first, in document order, and the summary comes last: with the second of
    // three images missing it ends in "2/3".
    expected << QStringLiteral("khay: khôi phục %1/%2 ảnh").arg(c.images).arg(*c.records);
    EXPECT_EQ(lines, expected);
    if (c.check)
        c.check(*state);
}

// The texts use kA, kB and kC, which are initialized earlier because globals in one source file
// are set up in order of definition. The id in braces is refused although QUuid::fromString()
// itself would take it, so the decoder is the stricter of the two. For the files outside the
// folder, real PNGs are written at "../outside.png" and "sub/B.png": that no image loads is due to
// the refused names, not to absent files.
const LoadCase kLoadCases[] = {
    {"EmptyObjectHasEveryDefault",
     "{}",
     {},
     0,
     0,
     {},
     [](const TrayState& s) { EXPECT_EQ(s.data, TrayDocumentData()); }},
    {"NullsTakeTheDefaults",
     R"({"version": null, "shots": null, "layoutKind": null, "gridColumns": null, "backgroundPreset": null,
         "style": null, "annotations": null})",
     {},
     0,
     0,
     {},
     [](const TrayState& s) { EXPECT_EQ(s.data, TrayDocumentData()); }},
    {"StyleWithoutShadowOffsetIsUnreadable",
     R"({"style": {"backgroundEnabled": true, "outerPadding": 1, "spacing": 2, "cornerRadius": 3,
         "shadowEnabled": false, "shadowOpacity": 0.1, "shadowBlur": 5}})"},
    {"ShotWithoutFileIsUnreadable", QStringLiteral(R"({"shots": [{"id": "%1"}]})").arg(kA)},
    {"ShotWithoutIdIsUnreadable", R"({"shots": [{"file": "A.png"}]})"},
    {"MalformedIdIsUnreadable", R"({"shots": [{"id": "{0A1B2C3D-0000-4000-8000-00000000000A}", "file": "A.png"}]})"},
    {"FractionalColumnsAreUnreadable", R"({"gridColumns": 2.5})"},
    {"NumberAsLayoutIsUnreadable", R"({"layoutKind": 3})"},
    {"BooleanAsPaddingIsUnreadable",
     R"({"style": {"backgroundEnabled": true, "outerPadding": true, "spacing": 2, "cornerRadius": 3,
         "shadowEnabled": false, "shadowOpacity": 0.1, "shadowBlur": 5, "shadowOffset": 1}})"},
    {"BrokenAnnotationsAreUnreadable", R"({"annotations": {"items": 4}})"},
    {"MalformedJsonIsUnreadable", R"({"shots": [)"},
    {"TopLevelArrayIsUnreadable", "[]"},
    {"VersionSevenAndUnknownNamesReadAsStored",
     R"({"version": 7, "layoutKind": "spiral", "backgroundPreset": "plaid", "gridColumns": 9, "extra": {"x": 1}})",
     {},
     0,
     0,
     {},
     [](const TrayState& s) {
         // An unknown version, layout or background is no reason to reject a document, and the key
         // "extra" is passed over. The values arrive untouched, so whoever uses them has to cope
         // with names it does not know.
         EXPECT_EQ(s.data.version, 7);
         EXPECT_EQ(s.data.layoutKind, u"spiral");
         EXPECT_EQ(s.data.backgroundPreset, u"plaid");
         EXPECT_EQ(s.data.gridColumns, 9);
     }},
    {"OptionalShotKeysMayBeAbsent",
     QStringLiteral(R"({"shots": [%1, {"id": "%2", "file": "B.png", "freeformFrame": [[1, 2], [3, 4]],
                       "sourcePath": "/tmp/b.png"}]})")
         .arg(shotRecord(kA, "A.png"), kB.toLower()),
     {"A.png", "B.png"},
     2,
     2,
     {},
     [](const TrayState& s) {
         // The id of B is written in lower case in this document and is still accepted. The frame
         // [[1, 2], [3, 4]] is read as origin and size, and the 4 by 3 image is the one that
         // writePng() draws.
         EXPECT_FALSE(s.data.shots[0].freeformFrame);
         EXPECT_EQ(s.data.shots[1].freeformFrame, QRectF(1, 2, 3, 4));
         EXPECT_EQ(s.data.shots[1].sourcePath, u"/tmp/b.png");
         EXPECT_EQ(s.images.value(id(kA)).size(), QSize(4, 3));
     }},
    {"SecondOfThreeImagesMissing",
     QStringLiteral(R"({"shots": [%1, %2, %3]})")
         .arg(shotRecord(kA, "A.png"), shotRecord(kB, "B.png"), shotRecord(kC, "C.png")),
     {"A.png", "C.png"},
     3,
     2,
     {"B.png"},
     [](const TrayState& s) { EXPECT_FALSE(s.images.contains(id(kB))); }},
    {"DamagedImageCountsAsMissing",
     QStringLiteral(R"({"shots": [%1]})").arg(shotRecord(kA, "notes.txt")),
     {},
     1,
     0,
     {"notes.txt"}},
    {"FileOutsideTheFolderIsNeverOpened",
     QStringLiteral(R"({"shots": [%1, %2, %3, %4]})")
         .arg(shotRecord(kA, "../outside.png"), shotRecord(kB, "sub/B.png"), shotRecord(kC, ".."),
              shotRecord(QUuid::createUuid().toString(QUuid::WithoutBraces), "")),
     {"../outside.png", "sub/B.png"},
     4,
     0,
     {"../outside.png", "sub/B.png", "..", ""}},
    {"FirstOfRecordsSharingAnIdIsKept",
     QStringLiteral(R"({"shots": [%1, %2, %3]})")
         .arg(shotRecord(kA, "A.png"), shotRecord(kB, "B.png"), shotRecord(kA, "C.png")),
     {"A.png", "B.png", "C.png"},
     2,
     2,
     {},
     [](const TrayState& s) {
         // The third record repeats the id of A and is dropped, though its C.png exists. No log
         // line tells of it, and the summary counts the two remaining records, "2/2" and not
         // "2/3".
         EXPECT_EQ(s.data.shots[0].file, u"A.png");
         EXPECT_EQ(s.data.shots[1].id, id(kB));
     }},
};

// The name becomes part of the test's name, so it must be unique within the table and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, TrayLoad, testing::ValuesIn(kLoadCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TrayPersistence, NoDocumentLoadsNothingAndLogsNothing)
{
    TrayFolder folder;
    TrayPersistence persistence(folder.path(), 0ms);
    test::LogCapture log("app.vantrel.screenshot");
    // load() returns nothing both here and for a damaged document; the log is what tells them
    // apart, as an absent tray.json is no failure.
    EXPECT_FALSE(persistence.load());
    EXPECT_TRUE(log.lines().isEmpty());
}

TEST(TrayPersistence, DefaultFolderIsInTheDataFolder)
{
    // Only the end of the path is compared, since what comes before it depends on the user's
    // environment.
    EXPECT_TRUE(TrayPersistence::defaultDirectory().endsWith(u"/Vantrel/tray"));
}

TEST(TrayPersistence, UnreadableDocumentIsSetAsideWithItsImages)
{
    TrayFolder folder;
    folder.writeDocument(QStringLiteral("{ not json"));
    folder.writePng(TrayDocumentData::fileName(id(kA)));
    TrayPersistence persistence(folder.path(), 0ms);
    EXPECT_FALSE(persistence.load());

    persistence.restoreFinished();
    // After an unreadable document the tray goes on working: this save must succeed and must not
    // touch what was stored before.
    EXPECT_EQ(saveAndWait(persistence, stateOf({{kB, flat(2, 2, Qt::blue)}})), QString());

    const QStringList kept = QDir(folder.path()).entryList({QStringLiteral("*.unreadable-*")});
    ASSERT_EQ(kept.size(), 2) << kept.join(u' ').toStdString();
    const QString shotsAside = kept.filter(QStringLiteral("shots.")).value(0);
    const QString documentAside = kept.filter(QStringLiteral("tray.json.")).value(0);
    // Cutting "shots" (5 characters) and "tray.json" (9 characters) off the two names leaves their
    // ".unreadable-" endings. These must be equal, so that a document and the images belonging to
    // it can be matched later.
    EXPECT_EQ(shotsAside.mid(5), documentAside.mid(9));
    EXPECT_EQ(test::readBytes(folder.path() + u'/' + documentAside), "{ not json");
    EXPECT_TRUE(QFileInfo::exists(folder.path() + u'/' + shotsAside + u'/' + TrayDocumentData::fileName(id(kA))));
    EXPECT_EQ(folder.entries(QStringLiteral("shots")), QStringList{TrayDocumentData::fileName(id(kB))});
}

TEST(TrayPersistence, SaveAskedBeforeTheRestoreWaitsAndDeletesNothing)
{
    TrayFolder folder;
    folder.writeDocument(QStringLiteral(R"({"shots": [%1]})").arg(shotRecord(kA, TrayDocumentData::fileName(id(kA)))));
    folder.writePng(TrayDocumentData::fileName(id(kA)));
    TrayPersistence persistence(folder.path(), 1ms);
    QSignalSpy finished(&persistence, &TrayPersistence::saveFinished);

    // A capture arrives before the stored tray was read.
    persistence.scheduleSave(stateOf({{kB, flat(2, 2, Qt::blue)}}));
    // The delay is 1 ms, so 300 ms with a running event loop would be ample for a save. That none
    // comes shows the request is held back by the pending restore and not by the timer.
    EXPECT_FALSE(finished.wait(300));
    // Even flush() must not force the write. The pending state knows only B, and writing it now
    // would replace a document that still names A and make A's image look like one to clean up.
    persistence.flush();
    EXPECT_EQ(finished.size(), 0);

    const auto loaded = persistence.load();
    ASSERT_TRUE(loaded);
    ASSERT_TRUE(loaded->images.contains(id(kA)));

    // The render after the restore asks again with every shot.
    TrayState all = *loaded;
    all.data.shots.append({id(kB), TrayDocumentData::fileName(id(kB)), std::nullopt, std::nullopt});
    all.images.insert(id(kB), flat(2, 2, Qt::blue));
    persistence.scheduleSave(all);
    // By now the full state has taken the place of the pending one. The single saveFinished and
    // the surviving image of A show that the state with B alone was never written.
    persistence.restoreFinished();
    ASSERT_TRUE(finished.wait(30000));
    EXPECT_EQ(finished.at(0).at(0).toString(), QString());
    EXPECT_EQ(finished.size(), 1);

    auto shots = folder.entries(QStringLiteral("shots"));
    shots.sort();
    EXPECT_EQ(shots, (QStringList{TrayDocumentData::fileName(id(kA)), TrayDocumentData::fileName(id(kB))}));
}

TEST(TrayPersistence, NonFiniteNumberKeepsThePreviousDocument)
{
    TrayFolder folder;
    TrayPersistence persistence(folder.path(), 0ms);
    persistence.restoreFinished();
    ASSERT_EQ(saveAndWait(persistence, stateOf({{kA, flat(2, 2, Qt::red)}})), QString());
    // The bytes of a good save serve as the reference, so that the failed save below can be shown
    // to leave the document exactly as it was.
    const QByteArray before = test::readBytes(folder.path() + QStringLiteral("/tray.json"));
    ASSERT_FALSE(before.isEmpty());

    TrayState broken = stateOf({{kA, flat(2, 2, Qt::red)}});
    broken.data.style.shadowOpacity = std::numeric_limits<double>::quiet_NaN();
    // Capturing starts after the successful save, so the first line caught belongs to the failing
    // one.
    test::LogCapture log("app.vantrel.screenshot");
    // The NaN makes the encoding of the document fail. That has to happen before tray.json is
    // replaced, or the last good tray would be lost along with the bad one.
    EXPECT_NE(saveAndWait(persistence, broken), QString());
    EXPECT_EQ(test::readBytes(folder.path() + QStringLiteral("/tray.json")), before);
    ASSERT_FALSE(log.lines().isEmpty());
    EXPECT_TRUE(log.lines().first().startsWith(u"khay: lưu thất bại — "));
}

TEST(TrayPersistence, ImageThatCannotBeEncodedStopsBeforeTheDocument)
{
    TrayFolder folder;
    const QImage refused = flat(3, 3, Qt::green);
    // The third constructor argument replaces the image encoder. QImage compares by content, so
    // the 3 by 3 green image is recognised, while the red one "encodes" to three bytes that are no
    // real PNG.
    TrayPersistence persistence(folder.path(), 0ms,
                                [refused](const QImage& image) -> std::expected<QByteArray, QString> {
                                    if (image == refused)
                                        return std::unexpected(QStringLiteral("no"));
                                    return QByteArrayLiteral("png");
                                });
    persistence.restoreFinished();
    // The message names the shot by the first eight digits of its id. A and B share them here, so
    // the text alone does not tell which one failed; the listing below does.
    EXPECT_EQ(saveAndWait(persistence, stateOf({{kA, flat(2, 2, Qt::red)}, {kB, refused}})),
              QStringLiteral("Could not encode tray image 0A1B2C3D."));
    // Images are written first and the document last. A's file is therefore already there when B
    // fails, while no tray.json exists that would name an image which was never stored.
    EXPECT_EQ(folder.entries(QStringLiteral("shots")), QStringList{TrayDocumentData::fileName(id(kA))});
    EXPECT_FALSE(QFileInfo::exists(folder.path() + QStringLiteral("/tray.json")));
}

TEST(TrayPersistence, BurstOfRequestsWritesTheLastStateOnce)
{
    TrayFolder folder;
    // The delay must be long enough for the ten requests of the loop to fall within it; a much
    // shorter one could let an early state be written on its own.
    TrayPersistence persistence(folder.path(), 200ms);
    persistence.restoreFinished();
    QSignalSpy finished(&persistence, &TrayPersistence::saveFinished);
    for (int columns = 1; columns <= 10; ++columns) {
        TrayState state;
        state.data.gridColumns = columns;
        persistence.scheduleSave(state);
    }
    ASSERT_TRUE(finished.wait(30000));
    // Waiting for more than twice the delay would reveal a second save. Each state has its own
    // column count, so the stored 10 proves that the last request won.
    EXPECT_FALSE(finished.wait(500));
    EXPECT_EQ(finished.size(), 1);
    const auto stored = TrayDocumentData::decoded(test::readBytes(folder.path() + QStringLiteral("/tray.json")));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->gridColumns, 10);
}

// The tray removes only images it named itself; whatever else lies in "shots" stays, and no
// link is followed.
TEST(TrayPersistence, CleanupRemovesOnlyItsOwnImagesAndNeverFollowsLinks)
{
    TrayFolder folder;
    const QString outside = folder.temp.path() + QStringLiteral("/outside");
    ASSERT_TRUE(QDir().mkpath(outside));
    ASSERT_TRUE(test::writeBytes(outside + QStringLiteral("/keep.png"), "precious"));
    const QString kept = TrayDocumentData::fileName(id(kA));
    // The image on disk is 4 by 3 and yellow, while the state to be saved holds a 2 by 2 red one
    // under the same id. Any rewrite would therefore change the bytes.
    folder.writePng(kept, Qt::yellow);
    const QByteArray keptBytes = test::readBytes(folder.shot(kept));
    folder.writePng(QStringLiteral("stray.png"));
    ASSERT_TRUE(QDir().mkpath(folder.shot(QStringLiteral("folder"))));
    ASSERT_TRUE(test::writeBytes(folder.shot(QStringLiteral("folder/inner.txt")), "x"));
    // QFile::link() takes the target first and the name of the link second. A clean-up that went
    // through this link, or through the one inside "folder", would reach keep.png in the outside
    // folder.
    ASSERT_TRUE(QFile::link(outside, folder.shot(QStringLiteral("linked"))));
    ASSERT_TRUE(QFile::link(outside, folder.shot(QStringLiteral("folder/deeper"))));
    // A link under a shot's own name points out of the folder.
    const QString linkedShot = TrayDocumentData::fileName(id(kB));
    ASSERT_TRUE(QFile::link(outside + QStringLiteral("/keep.png"), folder.shot(linkedShot)));
    const QStringList strays{QStringLiteral("folder"), QStringLiteral("linked"), QStringLiteral("stray.png")};

    TrayPersistence persistence(folder.path(), 0ms);
    persistence.restoreFinished();
    ASSERT_EQ(saveAndWait(persistence, stateOf({{kA, flat(2, 2, Qt::red)}, {kB, flat(2, 2, Qt::blue)}})), QString());

    auto shots = folder.entries(QStringLiteral("shots"));
    shots.sort();
    EXPECT_EQ(shots, (QStringList{kept, linkedShot} + strays));
    // The link must not count as an image already on disk, or B would never be stored. It is
    // replaced by a regular file with B's blue image, and keep.png keeps its content because
    // nothing was written through the link.
    EXPECT_FALSE(QFileInfo(folder.shot(linkedShot)).isSymLink());
    EXPECT_EQ(QImage(folder.shot(linkedShot)).pixelColor(0, 0), QColor(Qt::blue));
    // An image on disk is never rewritten under the same id.
    EXPECT_EQ(test::readBytes(folder.shot(kept)), keptBytes);
    EXPECT_EQ(test::readBytes(outside + QStringLiteral("/keep.png")), "precious");

    // An emptied tray removes the images it named, and nothing else.
    ASSERT_EQ(saveAndWait(persistence, TrayState()), QString());
    shots = folder.entries(QStringLiteral("shots"));
    shots.sort();
    EXPECT_EQ(shots, strays);
    EXPECT_EQ(test::readBytes(folder.shot(QStringLiteral("folder/inner.txt"))), "x");
    const auto stored = TrayDocumentData::decoded(test::readBytes(folder.path() + QStringLiteral("/tray.json")));
    ASSERT_TRUE(stored);
    EXPECT_TRUE(stored->shots.isEmpty());
    EXPECT_EQ(test::readBytes(outside + QStringLiteral("/keep.png")), "precious");
}

// The document and the images are replaced in one step by files of this account's alone; a
// link planted at the document's name is replaced, never written through.
TEST(TrayPersistence, ALinkAtTheDocumentIsReplacedNeverFollowed)
{
    TrayFolder folder;
    const QString outside = folder.temp.path() + QStringLiteral("/outside.json");
    ASSERT_TRUE(test::writeBytes(outside, "precious"));
    QDir().mkpath(folder.path());
    const QString document = folder.path() + QStringLiteral("/tray.json");
    ASSERT_TRUE(QFile::link(outside, document));

    TrayPersistence persistence(folder.path(), 0ms);
    // There is deliberately no load() first: the link is met by the save alone, which has to
    // replace the name itself instead of opening it for writing.
    persistence.restoreFinished();
    ASSERT_EQ(saveAndWait(persistence, stateOf({{kA, flat(2, 2, Qt::red)}})), QString());

    EXPECT_EQ(test::readBytes(outside), "precious");
    EXPECT_FALSE(QFileInfo(document).isSymLink());
    const auto stored = TrayDocumentData::decoded(test::readBytes(document));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->shots.size(), 1);
    const QString shot = folder.shot(TrayDocumentData::fileName(id(kA)));
    // Qt reports the rights of the owner and those of the current user separately. The test owns
    // these files, so both pairs appear, and together they stand for mode 0600.
    for (const QString& path : {document, shot})
        EXPECT_EQ(QFile::permissions(path),
                  QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser)
            << path.toStdString();
    // Nothing but the document and the shots folder: no hidden file stays behind.
    const auto everything = QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;
    EXPECT_EQ(QDir(folder.path()).entryList(everything, QDir::Name), (QStringList{"shots", "tray.json"}));
    EXPECT_EQ(QDir(folder.path() + QStringLiteral("/shots")).entryList(everything).size(), 1);
}

// A shot whose image cannot be read at the restore is not shown, but its record is written
// back unchanged in its place and its file is never removed, so a later launch can take it.
struct HeldBackCase {
    // Shows up as the ending of the test's name, so only letters, digits and underscores are
    // allowed.
    const char* name;
    // Spoils the image of the second shot before the load; it stays spoiled for the saves.
    std::function<void(const QString& path)> spoil;
};

class TrayHeldBack : public testing::TestWithParam<HeldBackCase> {};

TEST_P(TrayHeldBack, KeepsTheRecordInItsPlaceAndTheFileUntouched)
{
    TrayFolder folder;
    const QString fileA = TrayDocumentData::fileName(id(kA));
    const QString fileB = TrayDocumentData::fileName(id(kB));
    const QString fileC = TrayDocumentData::fileName(id(kC));
    // B gets a frame besides its id and file name, so that a record rebuilt from the id alone
    // would differ from the stored one.
    folder.writeDocument(
        QStringLiteral(R"({"shots": [%1, {"id": "%2", "file": "%3", "freeformFrame": [[5, 6], [70, 80]]}, %4]})")
            .arg(shotRecord(kA, fileA), kB, fileB, shotRecord(kC, fileC)));
    for (const QString& file : {fileA, fileB, fileC})
        folder.writePng(file);
    GetParam().spoil(folder.shot(fileB));
    // Taken after the spoiling, because that is the state to preserve. When the file was removed,
    // the check turns around: none may appear in its place.
    const bool bExists = QFileInfo::exists(folder.shot(fileB));
    const QByteArray bBytes = test::readBytes(folder.shot(fileB));

    TrayPersistence persistence(folder.path(), 0ms);
    const auto loaded = persistence.load();
    ASSERT_TRUE(loaded);
    // The images lack B but the records do not: B is still the second of three, and its missing
    // image is the only sign that it cannot be shown.
    ASSERT_EQ(loaded->images.keys().size(), 2);
    ASSERT_FALSE(loaded->images.contains(id(kB)));
    const TrayDocumentData::ShotRecord storedB = loaded->data.shots.at(1);
    persistence.restoreFinished();

    // A document that cannot be decoded gives an empty list, which matches none of the orders
    // expected below.
    const auto storedIds = [&folder] {
        QList<QUuid> ids;
        if (const auto stored = TrayDocumentData::decoded(
                test::readBytes(folder.path() + QStringLiteral("/tray.json"))))
            for (const auto& record : stored->shots)
                ids << record.id;
        return ids;
    };
    // Runs after each save, as every one of them could drop the record or clean up the file.
    // Comparing the whole record covers the frame as well as the id.
    const auto checkB = [&] {
        EXPECT_EQ(QFileInfo::exists(folder.shot(fileB)), bExists);
        EXPECT_EQ(test::readBytes(folder.shot(fileB)), bBytes);
        const auto stored = TrayDocumentData::decoded(test::readBytes(folder.path() + QStringLiteral("/tray.json")));
        ASSERT_TRUE(stored);
        const auto it = std::ranges::find(stored->shots, id(kB), &TrayDocumentData::ShotRecord::id);
        ASSERT_NE(it, stored->shots.end());
        EXPECT_EQ(*it, storedB);
    };

    // The restore's save: the tray as the window shows it, A and C.
    TrayState shown;
    shown.data = loaded->data;
    shown.data.shots = {loaded->data.shots.at(0), loaded->data.shots.at(2)};
    shown.images = loaded->images;
    ASSERT_EQ(saveAndWait(persistence, shown), QString());
    // The state handed in holds only A and C, so B comes from what the persistence remembers of
    // its load. It goes back between its old neighbours and not to the end.
    EXPECT_EQ(storedIds(), (QList<QUuid>{id(kA), id(kB), id(kC)}));
    checkB();

    // The user removes A and adds D: A's image goes, B stays where it was, at the front now.
    const QString kD = QStringLiteral("0A1B2C3D-0000-4000-8000-00000000000D");
    TrayState edited = shown;
    edited.data.shots = {loaded->data.shots.at(2),
                         {id(kD), TrayDocumentData::fileName(id(kD)), std::nullopt, std::nullopt}};
    edited.images.remove(id(kA));
    edited.images.insert(id(kD), flat(3, 3, Qt::green));
    ASSERT_EQ(saveAndWait(persistence, edited), QString());
    // The state was C and D. B stood before C and still does, now that A is gone, and D follows as
    // the newest shot.
    EXPECT_EQ(storedIds(), (QList<QUuid>{id(kB), id(kC), id(kD)}));
    EXPECT_FALSE(QFileInfo::exists(folder.shot(fileA)));
    checkB();

    // Emptied: the shown shots' images go, B's record and file stay.
    ASSERT_EQ(saveAndWait(persistence, TrayState()), QString());
    // With no shown shot left to place it by, B still remains in the document. A held-back record
    // therefore outlives even an emptied tray.
    EXPECT_EQ(storedIds(), QList<QUuid>{id(kB)});
    EXPECT_FALSE(QFileInfo::exists(folder.shot(fileC)));
    EXPECT_FALSE(QFileInfo::exists(folder.shot(TrayDocumentData::fileName(id(kD)))));
    checkB();
}

// One image is gone, one breaks off halfway through its data, and one is a bare PNG header that
// claims 20,001 by 4 pixels. The three must be treated alike, since none gives an image to show.
const HeldBackCase kHeldBackCases[] = {
    {"MovedAway", [](const QString& path) { ASSERT_TRUE(QFile::remove(path)); }},
    {"CutToHalf",
     [](const QString& path) {
         const QByteArray bytes = test::readBytes(path);
         ASSERT_TRUE(test::writeBytes(path, bytes.left(bytes.size() / 2)));
     }},
    {"PastTheCap", [](const QString& path) { ASSERT_TRUE(test::writeBytes(path, test::pngHeaderOnly(20'001, 4))); }},
};

INSTANTIATE_TEST_SUITE_P(Cases, TrayHeldBack, testing::ValuesIn(kHeldBackCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The tray's folders are the user's alone, and so are its files: made so, and tightened at the
// load when an older version made them readable by others.
TEST(TrayPersistence, FoldersAndFilesArePrivateToTheUser)
{
    // lstat() describes a link itself and not its target. The mask keeps the permission bits and
    // drops the file type, and -1 for a failed call can never equal a real mode.
    const auto mode = [](const QString& path) {
        struct stat info {};
        return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
    };
    {
        TrayFolder folder;
        TrayPersistence persistence(folder.path(), 0ms);
        // Nothing exists yet in this half, so the modes checked are those the save gives when it
        // creates the folders and files.
        persistence.restoreFinished();
        ASSERT_EQ(saveAndWait(persistence, stateOf({{kA, flat(2, 2, Qt::red)}})), QString());
        EXPECT_EQ(mode(folder.path()), 0700);
        EXPECT_EQ(mode(folder.path() + QStringLiteral("/shots")), 0700);
        EXPECT_EQ(mode(folder.path() + QStringLiteral("/tray.json")), 0600);
        EXPECT_EQ(mode(folder.shot(TrayDocumentData::fileName(id(kA)))), 0600);
    }
    {
        TrayFolder folder;
        folder.writeDocument(
            QStringLiteral(R"({"shots": [%1]})").arg(shotRecord(kA, TrayDocumentData::fileName(id(kA)))));
        folder.writePng(TrayDocumentData::fileName(id(kA)));
        const QString outside = folder.temp.path() + QStringLiteral("/outside.png");
        ASSERT_TRUE(test::writeBytes(outside, "theirs"));
        ASSERT_TRUE(QFile::link(outside, folder.shot(QStringLiteral("link.png"))));
        for (const QString& path : {folder.path(), folder.path() + QStringLiteral("/shots")})
            ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0755), 0);
        // chmod() follows links, which is why the outside file is widened through its own path. It
        // starts at 0644 so that a tightening which went through link.png would show as 0600.
        for (const QString& path :
             {folder.path() + QStringLiteral("/tray.json"), folder.shot(TrayDocumentData::fileName(id(kA))), outside})
            ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0644), 0);

        TrayPersistence persistence(folder.path(), 0ms);
        // No save follows, so the stricter modes below come from the load alone. They must not
        // depend on the user changing something in the tray.
        ASSERT_TRUE(persistence.load());
        EXPECT_EQ(mode(folder.path()), 0700);
        EXPECT_EQ(mode(folder.path() + QStringLiteral("/shots")), 0700);
        EXPECT_EQ(mode(folder.path() + QStringLiteral("/tray.json")), 0600);
        EXPECT_EQ(mode(folder.shot(TrayDocumentData::fileName(id(kA)))), 0600);
        // What a link points to is not the tray's.
        EXPECT_EQ(mode(outside), 0644);
    }
}

TEST(TrayPersistence, FortyMegapixelShotSurvivesSaveRestartAndRestore)
{
    // Past Qt's own allocation limit, which stays as it is: the tray reads it all the same.
    const int qtLimit = QImageReader::allocationLimit();
    TrayFolder folder;
    // 6000 by 6667 makes 40,002,000 pixels, or 160,008,000 bytes at four bytes each.
    const QImage big = flat(6000, 6667, QColor(30, 60, 90));
    {
        // The inner block ends the first persistence before the second one opens the same folder,
        // as a restart would.
        TrayPersistence persistence(folder.path(), 0ms);
        persistence.restoreFinished();
        ASSERT_EQ(saveAndWait(persistence, stateOf({{kA, big}})), QString());
    }
    TrayPersistence restarted(folder.path(), 0ms);
    const auto loaded = restarted.load();
    ASSERT_TRUE(loaded);
    ASSERT_TRUE(loaded->images.contains(id(kA)));
    const QImage back = loaded->images.value(id(kA));
    EXPECT_EQ(back.size(), big.size());
    // The bottom right pixel is compared because it is the last one decoded; an image that broke
    // off early would differ there.
    EXPECT_EQ(back.pixel(5999, 6666), big.pixel(5999, 6666));
    // The limit is one setting for the whole process. Had the load raised it without putting it
    // back, every later image read in the program would run with the changed value.
    EXPECT_EQ(QImageReader::allocationLimit(), qtLimit);

    // The restore's save keeps the image.
    restarted.restoreFinished();
    ASSERT_EQ(saveAndWait(restarted, *loaded), QString());
    EXPECT_EQ(folder.entries(QStringLiteral("shots")), QStringList{TrayDocumentData::fileName(id(kA))});
}

} // namespace

// A document that cannot be opened or read, for a reason that has nothing to do with what it
// says, is not a damaged document: it stays in place with its images, nothing is written over
// it for the rest of the run, and the persistence says why the tray cannot be kept.
struct UnopenableCase {
    const char* name;
    // Puts something that cannot be opened as a file at "tray.json"; both fail for root too.
    std::function<void(const QString& document)> block;
    // The folder listing shows only that the name exists. This tells whether the thing behind it
    // is still of the kind that was put there, since a regular file written in its place would
    // have the same name.
    std::function<bool(const QFileInfo& document)> stillThere;
};

class TrayUnopenable : public testing::TestWithParam<UnopenableCase> {};

TEST_P(TrayUnopenable, StaysInPlaceWithItsImagesAndNothingIsWrittenThisRun)
{
    TrayFolder folder;
    const QString fileA = TrayDocumentData::fileName(id(kA));
    folder.writePng(fileA);
    const QString document = folder.path() + QStringLiteral("/tray.json");
    GetParam().block(document);

    TrayPersistence persistence(folder.path(), 0ms);
    QSignalSpy finished(&persistence, &TrayPersistence::saveFinished);
    EXPECT_FALSE(persistence.load());
    persistence.restoreFinished();
    persistence.scheduleSave(stateOf({{kB, flat(2, 2, Qt::blue)}}));
    // Asking for the write outright means that the missing saveFinished cannot be put down to a
    // delay still running.
    persistence.flush();

    const auto everything = QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;
    // Hidden files are included, so neither a temporary file nor an ".unreadable-" copy goes
    // unnoticed. This is the difference from a damaged document, which is moved aside with its
    // images.
    EXPECT_EQ(QDir(folder.path()).entryList(everything, QDir::Name), (QStringList{"shots", "tray.json"}));
    EXPECT_TRUE(GetParam().stillThere(QFileInfo(document)));
    EXPECT_EQ(folder.entries(QStringLiteral("shots")), QStringList{fileA});
    EXPECT_EQ(finished.size(), 0);
    ASSERT_TRUE(persistence.notKeptReason());
    EXPECT_FALSE(persistence.notKeptReason()->isEmpty());
}

// Taking away read permission would not do, because root may read such a file all the same. The
// relative target "tray.json" is resolved in the link's own folder and so leads back to the link,
// which the system gives up on.
const UnopenableCase kUnopenableCases[] = {
    {"AFolder", [](const QString& document) { ASSERT_TRUE(QDir().mkpath(document)); },
     [](const QFileInfo& document) { return document.isDir() && !document.isSymLink(); }},
    {"ALinkToItself", [](const QString& document) { ASSERT_TRUE(QFile::link(QStringLiteral("tray.json"), document)); },
     [](const QFileInfo& document) {
         // symLinkTarget() returns an absolute path although the link holds a relative one, so
         // only the end is compared.
         return document.isSymLink() && document.symLinkTarget().endsWith(u"/tray.json");
     }},
};

INSTANTIATE_TEST_SUITE_P(Cases, TrayUnopenable, testing::ValuesIn(kUnopenableCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Something at the document's name that cannot be read whole (a pipe nobody writes to, a link
// to an endless device, a document past the bound) holds up neither the load nor its caller:
// it is kept aside with its images as a document that does not parse is, untouched, and the
// tray starts empty and is kept from then on.
class TrayUnreadable : public testing::TestWithParam<test::Unreadable> {};

TEST_P(TrayUnreadable, IsKeptAsideWithItsImagesAndNeverWrittenOver)
{
    TrayFolder folder;
    const QString fileA = TrayDocumentData::fileName(id(kA));
    folder.writePng(fileA);
    const QString document = folder.path() + QStringLiteral("/tray.json");
    // A whole document naming A at its start: only the size is wrong with the one past the bound.
    ASSERT_TRUE(test::makeUnreadable(GetParam(), document, TrayPersistence::maxDocumentBytes,
                                     QStringLiteral(R"({"shots": [%1]})").arg(shotRecord(kA, fileA)).toUtf8()));
    // Remembered so that the thing found aside can be shown to be the same one. A rename keeps it,
    // whereas a copy would be a new file, and copying a silent pipe would mean reading from it.
    const auto before = test::identityOf(document);
    ASSERT_TRUE(before);

    // read() works on the folder alone, without a TrayPersistence, and take() later hands its
    // result to one. Opening a pipe for reading normally waits for a writer, hence the check that
    // read() comes back promptly.
    TrayPersistence::Loaded loaded;
    EXPECT_TRUE(
        test::returnsPromptly([&] { loaded = TrayPersistence::read(folder.path()); }, test::pipeWaker(document)));
    TrayPersistence persistence(folder.path(), 0ms);
    EXPECT_FALSE(persistence.take(std::move(loaded)));
    persistence.restoreFinished();
    // No reason is given here, in contrast to a document that cannot be opened: once the
    // unreadable one is out of the way, the tray can be kept, and the next save must succeed.
    EXPECT_FALSE(persistence.notKeptReason());
    EXPECT_EQ(saveAndWait(persistence, stateOf({{kB, flat(2, 2, Qt::blue)}})), QString());

    // The flags matter as much as the pattern: without System a pipe that was moved aside would
    // not be listed, and the count would be one short.
    const QStringList kept = QDir(folder.path())
                                 .entryList({QStringLiteral("*.unreadable-*")},
                                            QDir::AllEntries | QDir::System | QDir::Hidden);
    ASSERT_EQ(kept.size(), 2) << kept.join(u' ').toStdString();
    const QString documentAside = kept.filter(QStringLiteral("tray.json.")).value(0);
    const QString shotsAside = kept.filter(QStringLiteral("shots.")).value(0);
    EXPECT_EQ(test::identityOf(folder.path() + u'/' + documentAside), before) << "not the very thing that stood there";
    EXPECT_TRUE(QFileInfo::exists(folder.path() + u'/' + shotsAside + u'/' + fileA));
    EXPECT_EQ(folder.entries(QStringLiteral("shots")), QStringList{TrayDocumentData::fileName(id(kB))});
    // The new document must be a regular file. Writing through an old link or into an old pipe
    // would leave something else under this name.
    const QFileInfo written(document);
    EXPECT_TRUE(written.isFile() && !written.isSymLink());
}

INSTANTIATE_TEST_SUITE_P(Kinds, TrayUnreadable, testing::ValuesIn(test::everyUnreadable),
                         [](const auto& info) { return std::string(test::nameOf(info.param)); });

// A document of exactly the bound is still read whole, its images with it.
TEST(TrayPersistence, ADocumentOfExactlyTheBoundIsRead)
{
    TrayFolder folder;
    const QString fileA = TrayDocumentData::fileName(id(kA));
    folder.writePng(fileA);
    // Together with the oversized kind in the tests above, this fixes the limit as inclusive:
    // maxDocumentBytes itself is accepted and only more than that is refused.
    ASSERT_TRUE(test::makeSparse(folder.path() + QStringLiteral("/tray.json"),
                                 QStringLiteral(R"({"shots": [%1]})").arg(shotRecord(kA, fileA)).toUtf8(),
                                 TrayPersistence::maxDocumentBytes));
    TrayPersistence persistence(folder.path(), 0ms);
    const auto loaded = persistence.load();
    ASSERT_TRUE(loaded);
    EXPECT_TRUE(loaded->images.contains(id(kA)));
}

// Writes go to the tray's own writer thread, which tools such as `top -H` show by name.
TEST(TrayPersistence, WritesRunOnTheNamedWriterThread)
{
    TrayFolder folder;
    // Written on the writer thread and read here after saveFinished has arrived, so the two do not
    // overlap. The encoder holds a reference to it, which is why it is declared before the
    // persistence and outlives it.
    std::string writer;
    TrayPersistence persistence(folder.path(), 0ms,
                                [&writer](const QImage& image) -> std::expected<QByteArray, QString> {
                                    // Linux limits a thread name to 16 bytes with its closing
                                    // zero. "vt-tray-save" has 12 characters and fits; a name over
                                    // 15 would be refused when set.
                                    char name[16] = {};
                                    pthread_getname_np(pthread_self(), name, sizeof name);
                                    writer = name;
                                    QByteArray bytes;
                                    QBuffer buffer(&bytes);
                                    buffer.open(QIODevice::WriteOnly);
                                    image.save(&buffer, "PNG");
                                    return bytes;
                                });
    persistence.restoreFinished();
    ASSERT_EQ(saveAndWait(persistence, stateOf({{kA, flat(2, 2, Qt::red)}})), QString());
    EXPECT_EQ(writer, "vt-tray-save");
}
