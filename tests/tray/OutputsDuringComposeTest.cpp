// The tray window's outputs pressed while a large stitched image is being composed on its
// worker: each runs once the image is there (the newest one, when an edit started another
// compose meanwhile), the window turning all the while; and a quit meanwhile still saves the
// tray.
#include "app/AppPreferences.h"
#include "app/widgets/ReducedMotion.h"
#include "library/ScreenshotLibraryModel.h"
#include "support/FileDialogs.h"
#include "support/TempDefaults.h"
#include "support/WorkGate.h"
#include "tray/ShotTrayController.h"
#include "tray/ShotTrayModel.h"
#include "tray/ShotTrayWindow.h"
#include "tray/TrayOutputs.h"
#include "tray/engine/TrayPersistence.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QMimeData>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <stop_token>

using namespace std::chrono_literals;
using namespace vantrel;

namespace {

constexpr int kComposeWaitMs = 30'000;

// The export dialog that is open, or null.
QFileDialog* visibleFileDialog()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<QFileDialog*>(widget); dialog && dialog->isVisible())
            return dialog;
    return nullptr;
}

// A saved tray with its window open, one small shot in a freeform frame that a test makes
// large, and every large compose held at a gate until the test lets it go.
class HeldCompose : public ::testing::Test {
protected:
    HeldCompose()
    {
        QGuiApplication::clipboard()->clear();
        ReducedMotion::setOverride(true);
        TrayOutputs hooks = tray.outputs().hooks();
        hooks.screenshotFolder = [this] { return saved.path(); };
        tray.outputs().setHooks(hooks);
        model().setBeforeComposeForTesting([this](std::stop_token stop) {
            gate.markEntered();
            gate.wait(stop);
        });
    }
    ~HeldCompose() override
    {
        gate.open();
        if (QFileDialog* dialog = visibleFileDialog())
            dialog->reject();
        ReducedMotion::setOverride(std::nullopt);
        QGuiApplication::clipboard()->clear();
    }

    ShotTrayModel& model() { return tray.model(); }

    // Shows the window over one shot whose freeform frame is `size`, its compose held.
    void holdACompose(QSizeF size)
    {
        ASSERT_TRUE(QTest::qWaitFor([this] { return !tray.isRestoring(); }, kComposeWaitMs));
        QImage shot(12, 9, QImage::Format_RGB32);
        shot.fill(Qt::darkCyan);
        tray.addImage(shot, std::nullopt);
        model().setLayoutKind(StitchLayoutKind::freeform);
        tray.present();
        ASSERT_NE(tray.window(), nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(tray.window()));
        model().resizeFreeform(model().shots().constFirst().id, size);
        model().renderNow();
        ASSERT_TRUE(model().composing());
        ASSERT_TRUE(QTest::qWaitFor([this] { return gate.entered(); }, kComposeWaitMs));
    }

    QSize stitchedSize(QSizeF content) const
    {
        const int padding = int(tray.model().style().outerPadding);
        return content.toSize() + QSize(2 * padding, 2 * padding);
    }

    test::TempDefaults defaults;
    QTemporaryDir library;
    QTemporaryDir trayFolder;
    QTemporaryDir saved;
    QTemporaryDir exported;
    test::WorkGate gate;
    ScreenshotLibraryModel shots{[this] { return library.path(); }};
    ShotTrayController tray{std::make_unique<TrayPersistence>(trayFolder.path(), 10ms),
                            &AppPreferences::defaultScreenshotDirectory, UserDefaults::standard(), &shots};
};

// One output of the window: its button, and the image it handed out, finishing what the button
// started (the export's dialog); null when nothing was handed out.
struct HeldOutput {
    const char* name;
    QPushButton* (ShotTrayWindow::*button)() const;
    std::function<QImage(HeldCompose&)> handedOut;
};

void PrintTo(const HeldOutput& output, std::ostream* out)
{
    *out << output.name;
}

class OutputDuringCompose : public HeldCompose, public ::testing::WithParamInterface<HeldOutput> {
public:
    QString quickSaved() const
    {
        const QStringList files = QDir(saved.path()).entryList({"stitch-*.png"}, QDir::Files);
        return files.isEmpty() ? QString() : QDir(saved.path()).filePath(files.constFirst());
    }
    QString exportedFile() const { return QDir(exported.path()).filePath("out.png"); }
};

QImage clipboardImage(HeldCompose&)
{
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    return data && data->hasFormat("image/png") ? QImage::fromData(data->data("image/png"), "PNG") : QImage();
}

const HeldOutput heldOutputs[] = {
    {"Copy", &ShotTrayWindow::copyButton, clipboardImage},
    {"QuickSave", &ShotTrayWindow::quickSaveButton,
     [](HeldCompose& fixture) {
         const QString file = static_cast<OutputDuringCompose&>(fixture).quickSaved();
         return file.isEmpty() ? QImage() : QImage(file);
     }},
    {"Export", &ShotTrayWindow::exportButton,
     [](HeldCompose& fixture) {
         const QString file = static_cast<OutputDuringCompose&>(fixture).exportedFile();
         if (QFileDialog* dialog = visibleFileDialog()) {
             test::chooseInFileDialog(*dialog, file);
             static_cast<QDialog*>(dialog)->accept(); // its Save
         }
         return QFile::exists(file) ? QImage(file) : QImage();
     }},
};

} // namespace

// Pressed while the stitched image is being composed, the output waits for it without holding
// the window; an edit meanwhile starts a newer compose, and the output takes that one's image.
TEST_P(OutputDuringCompose, RunsOnceTheNewestImageIsComposed)
{
    const HeldOutput& output = GetParam();
    holdACompose({3000, 2000});
    QPushButton* button = (tray.window()->*output.button)();
    ASSERT_TRUE(button->isEnabled());
    button->click();
    // The press returned with the compose still held: nothing was handed out yet.
    QCoreApplication::processEvents();
    EXPECT_TRUE(output.handedOut(*this).isNull());
    EXPECT_TRUE(model().composing());

    model().resizeFreeform(model().shots().constFirst().id, {3200, 2400});
    model().renderNow();
    ASSERT_TRUE(model().composing());
    gate.open();

    QImage image;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            image = output.handedOut(*this);
            return !image.isNull();
        },
        kComposeWaitMs))
        << "nothing was handed out after the compose; status: " << model().statusText().toStdString();
    EXPECT_FALSE(model().composing());
    EXPECT_EQ(image.size(), stitchedSize({3200, 2400}));
}

INSTANTIATE_TEST_SUITE_P(Outputs, OutputDuringCompose, testing::ValuesIn(heldOutputs),
                         [](const auto& info) { return std::string(info.param.name); });

// A quit while a large image composes, after an output was pressed, saves the tray as it is
// without a question.
TEST_F(HeldCompose, AQuitDuringTheComposeSavesTheTray)
{
    holdACompose({3000, 2000});
    tray.window()->copyButton()->click();
    bool quit = false;
    tray.confirmQuit([&quit] { quit = true; });
    EXPECT_TRUE(quit);
    EXPECT_EQ(tray.unsavedReason(), QString());

    TrayPersistence reader(trayFolder.path(), 10ms);
    const std::optional<TrayState> stored = reader.load();
    ASSERT_TRUE(stored);
    ASSERT_EQ(stored->data.shots.size(), 1);
    EXPECT_EQ(stored->data.layoutKind, "freeform");
    EXPECT_EQ(stored->data.shots[0].freeformFrame.value_or(QRectF()).size(), QSizeF(3000, 2000));
}
