/*
 * Checks what happens when a stitched image leaves the tray by clipboard, by quick save or through
 * an export panel. The fixture joins a real tray model to its outputs and sets hooks for the
 * clock, the folder, the panel, the event log and the reveal step, which return fixed values or
 * record what they get. A test fills the model, calls an output, then looks at the file, the
 * clipboard, the recorded lists and the model's status text. Tests that need another clock or
 * panel set new hooks after SetUp.
 */
#include "tray/ShotTrayModel.h"
#include "tray/TrayOutputs.h"
#include "TrayPixels.h"
#include "support/NameTime.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QMimeData>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace vantrel;

namespace {

// Answers the export's question with a fixed path, or with nothing, and remembers the name it
// was offered.
struct ScriptedPanel : TrayExportPanel {
    // Empty unless a test sets it, and an empty answer is how a cancelled panel reports back.
    std::optional<QString> answer;
    QString proposed;
    // Tells a panel that was never opened from one that was opened and cancelled, since neither
    // writes a file.
    int asked = 0;
    void ask(const QString& proposedName, std::function<void(std::optional<QString>)> done) override
    {
        ++asked;
        proposed = proposedName;
        // Answering before ask returns lets a test check the results straight after
        // exportWithPanel.
        done(answer);
    }
};

struct Event {
    QString name;
    TelemetryParams params;
};

// Members are destroyed in reverse order, so outputs goes before the model it was built on and
// before the panel and lists its hooks reach.
struct OutputsFixture : ::testing::Test {
    QTemporaryDir dir;
    ScriptedPanel panel;
    QList<Event> events;
    QList<QUrl> revealed;
    QDateTime moment{QDate(2026, 12, 13), QTime(15, 52, 21)};
    ShotTrayModel model;
    StitchOutputs outputs{model};

    void SetUp() override
    {
        // The folder is only named here, not created, so its absence later shows that no save got
        // as far as writing.
        outputs.setHooks({.screenshotFolder = [this] { return dir.filePath("shots"); },
                          .now = [this] { return moment; },
                          .panel = &panel,
                          .logEvent =
                              [this](const QString& name, const TelemetryParams& params) {
                                  events.append({name, params});
                              },
                          .reveal = [this](const QUrl& file) { revealed.append(file); }});
    }

    QByteArray head(const QString& path, int bytes) const
    {
        // A file that cannot be opened gives an empty array, which fails the comparison with the
        // expected bytes instead of stopping the test.
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.read(bytes) : QByteArray();
    }
};

} // namespace

TEST_F(OutputsFixture, WithoutAPreviewNothingLeavesTheTray)
{
    EXPECT_FALSE(outputs.copyStitched());
    EXPECT_EQ(outputs.quickSave(ImageFormat::png), std::nullopt);
    outputs.exportWithPanel();
    EXPECT_EQ(panel.asked, 0);
    EXPECT_EQ(model.statusText(), "Add images to stitch");
    EXPECT_FALSE(QDir(dir.filePath("shots")).exists());
}

TEST_F(OutputsFixture, QuickSavesInOneSecondNeverReplaceEachOther)
{
    model.add({ShotSource{trayPixels(), std::nullopt}});
    // The clock stands still, so both saves start from the same name; the second gets "-2" before
    // its extension.
    const auto first = outputs.quickSave(ImageFormat::png);
    const auto second = outputs.quickSave(ImageFormat::png);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->toLocalFile(), dir.filePath("shots/stitch-2026-12-13_15-52-21.png"));
    EXPECT_EQ(second->toLocalFile(), dir.filePath("shots/stitch-2026-12-13_15-52-21-2.png"));
    EXPECT_EQ(model.statusText(), "Saved stitch-2026-12-13_15-52-21-2.png");
    // Read back after the second save, so a first file that had been lost would show up as an
    // empty size.
    QImage written(first->toLocalFile());
    EXPECT_EQ(written.size(), model.preview().size());
}

// A quick save is named for the moment it was asked for, before its encode, whatever the
// format: an encode that runs into the next second does not move the name's time.
TEST_F(OutputsFixture, AQuickSaveIsNamedForTheMomentBeforeItsEncode)
{
    model.add({ShotSource{trayPixels(), std::nullopt}});
    const auto entered = std::make_shared<QDateTime>();
    // Starting from a copy keeps SetUp's folder and log hooks; only the clock and the encoder
    // change.
    TrayOutputs hooks = outputs.hooks();
    hooks.now = [] { return QDateTime::currentDateTime(); };
    hooks.encoder = test::encoderCrossingASecond(entered);
    outputs.setHooks(hooks);
    for (const ImageFormat format : {ImageFormat::jpeg, ImageFormat::heic, ImageFormat::png}) {
        SCOPED_TRACE(fileExtension(format).toStdString());
        // The name carries whole seconds: a save at 15:52:21.700 is named 15:52:21, which would
        // seem too early against a start time that kept its milliseconds.
        const QDateTime before = test::wholeSecondNow();
        const auto saved = outputs.quickSave(format);
        ASSERT_TRUE(saved) << model.statusText().toStdString();
        const QDateTime named = test::nameTime(saved->fileName());
        ASSERT_TRUE(named.isValid()) << saved->fileName().toStdString();
        EXPECT_GE(named, before);
        EXPECT_LE(named, *entered) << "named " << named.toString().toStdString() << ", encode began "
                                   << entered->toString().toStdString();
    }
}

TEST_F(OutputsFixture, AQuickSaveThatCannotWriteSaysSoAndLeavesNoFile)
{
    model.add({ShotSource{trayPixels(), std::nullopt}});
    // No folder can be made where a file has the same name, so the save fails whatever rights the
    // test runs with.
    QFile blocker(dir.filePath("shots"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly)); // a file where the folder should be
    blocker.close();
    EXPECT_EQ(outputs.quickSave(ImageFormat::png), std::nullopt);
    EXPECT_TRUE(model.statusText().startsWith("Save failed: ")) << model.statusText().toStdString();
}

// The bytes in magic must appear at offset in the written file, which proves the real encoding
// whatever the file is called.
struct ExportCase {
    const char* fileName;
    QByteArray magic;
    int offset;
};

class ExportFormats : public OutputsFixture, public ::testing::WithParamInterface<ExportCase> {};

TEST_P(ExportFormats, TheFormatFollowsTheFinalExtension)
{
    const ExportCase& c = GetParam();
    model.add({ShotSource{trayPixels(), std::nullopt}, ShotSource{trayPixels(), std::nullopt}});
    panel.answer = dir.filePath(c.fileName);
    outputs.exportWithPanel();
    // The proposed name ends in .png in every case; only the answer's extension picks the format.
    EXPECT_EQ(panel.proposed, "stitch-2026-12-13_15-52-21.png");
    // For HEIC this reads 4 + 4 = 8 bytes and drops the first 4, the box size, leaving "ftyp".
    EXPECT_EQ(head(*panel.answer, c.offset + c.magic.size()).mid(c.offset), c.magic);
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events[0].name, "stitch_exported");
    EXPECT_EQ(events[0].params, (TelemetryParams{{"shot_count", qint64(2)}}));
    EXPECT_EQ(model.statusText(), QString("Exported ") + c.fileName);
    EXPECT_EQ(revealed, QList<QUrl>{QUrl::fromLocalFile(*panel.answer)});
}

// Case does not matter (JPEG), only the last extension counts (out.jpg.png is a PNG), and an
// unsupported one such as tiff gets PNG data under the name that was chosen.
INSTANTIATE_TEST_SUITE_P(Extensions, ExportFormats,
                         ::testing::Values(ExportCase{"out.png", QByteArray("\x89PNG", 4), 0},
                                           ExportCase{"out.jpg", QByteArray("\xFF\xD8\xFF", 3), 0},
                                           ExportCase{"out.JPEG", QByteArray("\xFF\xD8\xFF", 3), 0},
                                           ExportCase{"out.heic", QByteArray("ftyp"), 4},
                                           ExportCase{"out.jpg.png", QByteArray("\x89PNG", 4), 0},
                                           ExportCase{"out.tiff", QByteArray("\x89PNG", 4), 0}));

TEST_F(OutputsFixture, ACancelledPanelSendsNothing)
{
    model.add({ShotSource{trayPixels(), std::nullopt}});
    const QString before = model.statusText();
    outputs.exportWithPanel();
    EXPECT_EQ(panel.asked, 1);
    EXPECT_TRUE(events.isEmpty());
    EXPECT_TRUE(revealed.isEmpty());
    EXPECT_EQ(model.statusText(), before);
}

TEST_F(OutputsFixture, AFailedExportSaysSoAndSendsNothing)
{
    model.add({ShotSource{trayPixels(), std::nullopt}});
    // The folder "missing" does not exist and the export does not create it, unlike a quick save
    // with its own folder.
    panel.answer = dir.filePath("missing/out.png");
    outputs.exportWithPanel();
    EXPECT_TRUE(model.statusText().startsWith("Export failed: ")) << model.statusText().toStdString();
    EXPECT_TRUE(events.isEmpty());
    EXPECT_TRUE(revealed.isEmpty());
}

TEST_F(OutputsFixture, TheExportWritesTheTrayAsItWasWhenThePanelOpened)
{
    // Keeps the callback instead of answering, so the tray can change while the panel is still
    // open.
    struct LatePanel : TrayExportPanel {
        std::function<void(std::optional<QString>)> pending;
        void ask(const QString&, std::function<void(std::optional<QString>)> done) override
        {
            pending = std::move(done);
        }
    } late;
    // Built afresh rather than copied, so SetUp's clock, folder and reveal hooks are not carried
    // over.
    auto hooks = TrayOutputs{.logEvent = [this](const QString& name, const TelemetryParams& params) {
        events.append({name, params});
    }};
    hooks.panel = &late;
    outputs.setHooks(hooks);
    model.add({ShotSource{trayPixels(), std::nullopt}});
    const QSize size = model.preview().size();
    outputs.exportWithPanel();
    // This second shot comes too late: the file must keep the earlier size and the event must
    // count one shot.
    model.add({ShotSource{trayPixels(), std::nullopt}});
    // Calling an empty std::function throws, so the test stops here if the panel was never asked.
    ASSERT_TRUE(late.pending);
    late.pending(dir.filePath("late.png"));
    EXPECT_EQ(QImage(dir.filePath("late.png")).size(), size);
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events[0].params, (TelemetryParams{{"shot_count", qint64(1)}}));
}

TEST_F(OutputsFixture, ACopyPutsTheStitchedImageOnTheClipboard)
{
    model.add({ShotSource{trayPixels(), std::nullopt}});
    ASSERT_TRUE(outputs.copyStitched());
    EXPECT_EQ(model.statusText(), "Stitched image copied");
    // The clipboard owns this object, so it must not be deleted here.
    const QMimeData* copied = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(QImage::fromData(copied->data("image/png"), "PNG").size(), model.preview().size());
}

TEST_F(OutputsFixture, ATooLargeCanvasGivesNoOutput)
{
    // Known text put there first shows whether a refused copy touched the clipboard.
    QGuiApplication::clipboard()->setText("keep me");
    model.add({ShotSource{trayPixels(), std::nullopt}});
    model.setLayoutKind(StitchLayoutKind::freeform);
    // A frame of 20,000 by 20,000 is 400 million pixels, too large a canvas for any of the three
    // outputs.
    model.resizeFreeform(model.shots().constFirst().id, {20'000, 20'000});
    // Rendering now settles the status text before it is noted, so a later difference could only
    // come from the outputs.
    model.renderNow();
    const QString status = model.statusText();
    EXPECT_FALSE(outputs.copyStitched());
    EXPECT_EQ(outputs.quickSave(ImageFormat::png), std::nullopt);
    outputs.exportWithPanel();
    EXPECT_EQ(panel.asked, 0);
    EXPECT_EQ(model.statusText(), status);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "keep me");
}
