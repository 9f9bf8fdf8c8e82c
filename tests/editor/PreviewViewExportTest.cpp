// The export half of the editor's bottom bar, offscreen over a model of in-memory movies and a
// scripted export job: the progress and its percentage, Cancel and Escape, "Copy path", and
// the sheet that Return on Export opens.
#include "editor/window/PreviewView.h"

#include "editor/PreviewModel.h"
#include "export/ExportDefaults.h"
#include "export/engine/ExportJobs.h"
#include "export/sheet/ExportDestination.h"
#include "export/sheet/ExportOptionsSheet.h"
#include "platform/UserDefaults.h"
#include "library/VideoLibraryModel.h"

#include "support/FileDialogs.h"
#include "support/EditorTestFiles.h"
#include "HeldExport.h"
#include "ModelRig.h"

#include <QAbstractButton>
#include <QClipboard>
#include <QDialog>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>

namespace vantrel {
namespace {

using test::FakeMovie;
using test::ModelRig;

TEST(PreviewViewPercent, DropsTheFraction)
{
    // The percentage is cut down to a whole number, not rounded, so 0.999 reads "99%" and "100%"
    // appears only from 1.0 up. Fractions outside 0 to 1 are held to the ends: 1.2 gives "100%"
    // and -0.1 gives "0%".
    const std::pair<double, const char*> cases[] = {
        {0.0, "0%"}, {0.004, "0%"}, {0.42, "42%"}, {0.999, "99%"}, {1.0, "100%"}, {1.2, "100%"}, {-0.1, "0%"},
    };
    for (const auto& [fraction, text] : cases)
        EXPECT_EQ(PreviewView::percentText(fraction), QString::fromLatin1(text)) << fraction;
}

// Member order matters here. The library's callback reads the files and the rig is handed a
// pointer to the jobs, so both come after what they use. The view is declared last, so it is
// destroyed first, while the model and library it was built over still exist.
struct PreviewViewExportTest : testing::Test {
    PreviewViewExportTest()
    {
        // The flags are captured as shared pointers by value, so the job keeps them alive by
        // itself and never reaches into the fixture. The scripted run writes no file: it idles
        // until a test sets the finish flag or a stop is requested.
        jobs.setRunner(
            [finish = finish, progress = progress](const VideoExporter::Request&, const VideoExporter::Progress& report,
                                                   std::stop_token stop) -> std::expected<void, ExportFailure> {
                // Below every fraction the tests use, so the first pass reports even 0.0. After
                // that only a changed value is reported.
                double sent = -1.0;
                while (!stop.stop_requested() && !*finish) {
                    if (const double now = *progress; now != sent)
                        report(sent = now);
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                }
                // Tested after the loop and ahead of success, so a run that is both stopped and
                // finished counts as cancelled.
                if (stop.stop_requested())
                    return std::unexpected(ExportFailure::cancelled());
                return {};
            });
        // Every test starts with one clip of two seconds on the timeline. The name has to match a
        // movie given to the rig below.
        rig.add("two.mp4");
        view = std::make_unique<PreviewView>(model(), library, [] {});
        view->show();
        view->activateWindow();
        // The tests send keys to this window, so it has to be active first. This is an EXPECT
        // because a fatal assertion returns from its function, which a constructor does not allow.
        EXPECT_TRUE(QTest::qWaitForWindowActive(view.get()));
    }
    ~PreviewViewExportTest() override
    {
        *finish = true;
        // The finish flag is raised first so that a run still idling leaves its loop at the next
        // check, about 5 ms later. Both steps come before the members are destroyed.
        jobs.shutdown();
    }
    PreviewModel& model() { return *rig.model; }

    test::EditorTestFiles files;
    VideoLibraryModel library{[this] { return files.folder(); }};
    ExportJobs jobs;
    ModelRig rig{{{QStringLiteral("two.mp4"), FakeMovie::of(2.0)}},
                 std::nullopt,
                 {[](const QString&, const TelemetryParams&) {}, [](const QString&) {}, &jobs, {}}};
    std::shared_ptr<std::atomic<bool>> finish = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<double>> progress = std::make_shared<std::atomic<double>>(0.0);
    std::unique_ptr<PreviewView> view;
};

TEST_F(PreviewViewExportTest, ShowsProgressWhileExportingAndEscapeCancels)
{
    EXPECT_FALSE(view->exportProgressBar()->isVisible());
    EXPECT_FALSE(view->cancelExportButton()->isVisible());
    // Gives Escape something it could clear, so that the check after the key press means
    // something.
    model().document().setSelectedClipID(model().document().clips().first().id);

    // The run stays at 0.0 until told otherwise, so the checks on the bar cannot race with its
    // end.
    model().exporter().exportTimeline(ExportOptions{}, test::answering(QStringLiteral("/out/clip.mp4")));
    ASSERT_TRUE(model().exporter().isExporting());
    EXPECT_TRUE(view->exportProgressBar()->isVisible());
    EXPECT_EQ(view->exportProgressBar()->width(), 180);
    EXPECT_TRUE(view->cancelExportButton()->isVisible());
    EXPECT_EQ(view->cancelExportButton()->text(), "Cancel");
    EXPECT_EQ(view->cancelExportButton()->toolTip(), "Cancel the export (Esc)");
    EXPECT_FALSE(view->statusLabel()->isVisible());
    EXPECT_FALSE(view->exportButton()->isEnabled());

    *progress = 0.999;
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->exportPercentLabel()->text() == "99%"; }, 15000));
    // The bar counts in thousandths, so it shows 0.999 as 999 while the label beside it still says
    // 99%.
    EXPECT_EQ(view->exportProgressBar()->value(), 999);

    QTest::keyClick(view.get(), Qt::Key_Escape);
    EXPECT_EQ(model().statusText(), "Cancelling…");
    EXPECT_TRUE(model().document().selectedClipID()) << "Escape while exporting keeps the selection";
    // Escape only requests the stop. The export ends later, once the run has noticed it and its
    // result has come back through the event loop.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model().exporter().isExporting(); }, 15000));
    EXPECT_EQ(model().statusText(), "Export cancelled.");
    EXPECT_FALSE(view->exportProgressBar()->isVisible());
    EXPECT_FALSE(view->copyPathButton()->isVisible());
    EXPECT_TRUE(view->exportButton()->isEnabled());

    // The cancel action does nothing once the export has ended.
    view->cancelExportButton()->click();
    // A click in code reaches an enabled button even while it is hidden. A second cancel would
    // have changed this text.
    EXPECT_EQ(model().statusText(), "Export cancelled.");
}

TEST_F(PreviewViewExportTest, CopyPathFollowsASuccessfulExport)
{
    model().exporter().exportTimeline(ExportOptions{}, test::answering(QStringLiteral("/out/clip.mp4")));
    *finish = true;
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model().exporter().isExporting(); }, 15000));
    EXPECT_EQ(view->statusLabel()->text(), "Saved: clip.mp4");
    ASSERT_TRUE(view->copyPathButton()->isVisible());
    EXPECT_EQ(view->copyPathButton()->text(), "Copy path");
    EXPECT_EQ(view->copyPathButton()->toolTip(), "/out/clip.mp4");
    view->copyPathButton()->click();
    // The clipboard gets the full path, whereas the status texts show just the file name.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "/out/clip.mp4");
    EXPECT_EQ(model().statusText(), "Path copied: clip.mp4");
}

TEST_F(PreviewViewExportTest, ReturnOnExportOpensTheSheet)
{
    QTest::keyClick(view.get(), Qt::Key_Return);
    ASSERT_TRUE(model().exporter().isExportSheetPresented());
    QDialog* sheet = view->exportSheet();
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet->isVisible(); }, 20000));
    EXPECT_TRUE(sheet->isModal());
    sheet->reject();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model().exporter().isExportSheetPresented(); }, 20000));
    EXPECT_FALSE(model().exporter().isExporting());
}

// The sheet's Export: the choices are stored first, then the save dialog opens over the editor
// window, and the file chosen there is where the export writes.
TEST_F(PreviewViewExportTest, TheSheetStoresTheChoicesBeforeTheSaveDialogAsksForTheFile)
{
    const QString key = QStringLiteral("export.options");
    QTemporaryDir out;
    const QString chosen = out.filePath(QStringLiteral("edited.mp4"));
    // This and the next two start with values that fail the checks below, so a hook that never
    // runs cannot pass unnoticed.
    std::optional<QByteArray> storedWhenAsked;
    bool sheetShownWhenAsked = true;
    QWidget* dialogParent = nullptr;
    ExportDestination::setDialogOpenedHookForTesting([&](QDialog& dialog) {
        storedWhenAsked = UserDefaults::standard().data(key);
        sheetShownWhenAsked = model().exporter().isExportSheetPresented();
        dialogParent = dialog.parentWidget();
        // The answer is queued so that it comes from the event loop after the hook has returned.
        // With the dialog as its context, the timer is dropped if the dialog goes first.
        QTimer::singleShot(0, &dialog, [&dialog, chosen] {
            test::chooseInFileDialog(static_cast<QFileDialog&>(dialog), chosen);
            dialog.accept();
        });
    });
    // The hook refers to locals of this test. Declared after them, this guard removes it before
    // they go, also when an ASSERT leaves early.
    struct HookReset {
        ~HookReset() { ExportDestination::setDialogOpenedHookForTesting({}); }
    } hookReset;

    QTest::keyClick(view.get(), Qt::Key_Return);
    auto* sheet = qobject_cast<ExportOptionsSheet*>(view->exportSheet());
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet->isVisible(); }, 20000));
    // Copied before the click, as the sheet is closed by the time the comparison is made.
    const ExportOptions options = sheet->options();
    EXPECT_FALSE(UserDefaults::standard().contains(key)) << "opening the sheet stores nothing";
    auto* exportButton = sheet->findChild<QAbstractButton*>(QStringLiteral("exportButton"));
    ASSERT_NE(exportButton, nullptr);
    exportButton->click();

    // This wait runs the event loop through the whole chain: the save dialog opens, the timer
    // answers it and the export starts.
    ASSERT_TRUE(QTest::qWaitFor([&] { return model().exporter().isExporting(); }, 20000));
    ASSERT_TRUE(storedWhenAsked);
    EXPECT_EQ(ExportDefaults(UserDefaults::standard()).options(), options);
    // The bytes seen when the dialog opened equal those stored now, so nothing rewrote the choices
    // afterwards.
    EXPECT_EQ(*storedWhenAsked, UserDefaults::standard().data(key));
    EXPECT_FALSE(sheetShownWhenAsked);
    EXPECT_EQ(dialogParent, view->window());
    *finish = true;
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model().exporter().isExporting(); }, 15000));
    EXPECT_EQ(model().exporter().lastExportURL(), chosen);
}

// Escape in the window of a real export, held at its first frame until the key is pressed:
// the run stops, its hidden file goes, and nothing is left at the destination.
class PreviewViewRealExport : public testing::TestWithParam<ExportFormat> {};

TEST_P(PreviewViewRealExport, EscapeStopsIt)
{
    test::HeldExport held;
    auto model = held.model(held.dir.filePath(QStringLiteral("out.") + rawValue(GetParam())));
    test::EditorTestFiles files;
    VideoLibraryModel library{[&] { return files.folder(); }};
    PreviewView view(*model, library, [] {});
    view.show();
    view.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));

    ExportOptions options;
    options.format = GetParam();
    model->exporter().exportTimeline(options, held.ask());
    ASSERT_TRUE(model->exporter().isExporting());
    ASSERT_TRUE(held.waitForFirstFrame());
    QTest::keyClick(&view, Qt::Key_Escape);
    // Released only after Escape. In the other order, the short export could finish before the key
    // arrives.
    held.wakeUp();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model->exporter().isExporting(); }, 60000));
    EXPECT_EQ(model->statusText(), "Export cancelled.");
    EXPECT_FALSE(model->exporter().lastExportURL());
    EXPECT_EQ(held.files(), QStringList{"rec.mp4"});
}

INSTANTIATE_TEST_SUITE_P(Formats, PreviewViewRealExport, testing::Values(ExportFormat::mp4, ExportFormat::gif),
                         [](const testing::TestParamInfo<ExportFormat>& info) {
                             // The test framework accepts only letters, digits and underscores in
                             // these names, and each must be unique.
                             return rawValue(info.param).toStdString();
                         });

} // namespace
} // namespace vantrel
