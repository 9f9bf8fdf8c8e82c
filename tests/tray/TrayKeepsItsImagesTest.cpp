// The stitch tray across launches when a stored image cannot be read, and the doors through
// which images come in when one is past the tray's cap: the real controller, persistence and
// window, on real files in a temporary folder.
#include "tray/ShotTrayController.h"
#include "app/AppPreferences.h"

#include "library/ScreenshotLibraryModel.h"
#include "support/FileBytes.h"
#include "support/ImageFixtures.h"
#include "support/LogCapture.h"
#include "support/TempDefaults.h"
#include "tray/ShotTrayModel.h"
#include "tray/ShotTrayWindow.h"
#include "tray/engine/TrayPersistence.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <functional>

using namespace std::chrono_literals;
using namespace vantrel;

namespace {

constexpr int kKeepWaitMs = 30'000;

QImage flat(int width, int height, QColor colour)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// The ids tray.json lists, in its order.
QList<QUuid> storedIds(const QString& trayFolder)
{
    QList<QUuid> ids;
    if (const auto stored = TrayDocumentData::decoded(test::readBytes(trayFolder + QStringLiteral("/tray.json"))))
        for (const auto& record : stored->shots)
            ids << record.id;
    return ids;
}

QList<QUuid> shownIds(const ShotTrayController& tray)
{
    QList<QUuid> ids;
    for (const ShotItem& shot : tray.model().shots())
        ids << shot.id;
    return ids;
}

// A launch of the tray over `trayFolder`: the controller, its restore waited for, and its first
// save written.
std::unique_ptr<ShotTrayController> launch(const QString& trayFolder, ScreenshotLibraryModel& library)
{
    auto tray = std::make_unique<ShotTrayController>(std::make_unique<TrayPersistence>(trayFolder, 10ms),
                                                     &AppPreferences::defaultScreenshotDirectory,
                                                     UserDefaults::standard(), &library);
    EXPECT_TRUE(QTest::qWaitFor([&tray] { return !tray->isRestoring(); }, kKeepWaitMs));
    tray->flush();
    return tray;
}

struct SpoilCase {
    const char* name;
    // Makes the middle shot's image unreadable for one launch.
    std::function<void(const QString& image, const QString& aside)> spoil;
    // Before the edit of that launch: puts it back, or leaves it as it is.
    std::function<void(const QString& image, const QString& aside)> mend;
    // The middle shot is shown again at the launch after.
    bool backNextLaunch;
};

class StoredImageReadOnce : public testing::TestWithParam<SpoilCase> {};

// Reported: a shot's PNG moved away during a launch and put back was deleted at the next edit;
// one cut to half its size was deleted by the save that follows the restore.
TEST_P(StoredImageReadOnce, KeepsItsFileAndRecordAcrossALaunchAndAnEdit)
{
    const SpoilCase& c = GetParam();
    test::TempDefaults defaults;
    QTemporaryDir folder;
    ScreenshotLibraryModel library([path = folder.path()] { return path; });
    const QString trayFolder = folder.filePath("tray");

    QList<QUuid> ids;
    {
        auto first = launch(trayFolder, library);
        first->model().add({ShotSource{flat(30, 20, Qt::red), std::nullopt},
                            ShotSource{flat(40, 20, Qt::green), std::nullopt},
                            ShotSource{flat(50, 20, Qt::blue), std::nullopt}});
        first->flush();
        ids = shownIds(*first);
    }
    ASSERT_EQ(storedIds(trayFolder), ids);
    const QString middle = trayFolder + QStringLiteral("/shots/") + TrayDocumentData::fileName(ids[1]);
    const QString aside = folder.filePath("aside.png");
    c.spoil(middle, aside);
    const bool existsWhileSpoiled = QFileInfo::exists(middle);
    const QByteArray spoiledBytes = test::readBytes(middle);

    {
        auto second = launch(trayFolder, library);
        // Not shown, and nothing else new in the window.
        EXPECT_EQ(shownIds(*second), (QList<QUuid>{ids[0], ids[2]}));
        EXPECT_EQ(second->model().statusText(), "2 images · Vertical");
        // The restore's own save kept it.
        EXPECT_EQ(storedIds(trayFolder), ids);
        EXPECT_EQ(QFileInfo::exists(middle), existsWhileSpoiled);
        EXPECT_EQ(test::readBytes(middle), spoiledBytes);

        c.mend(middle, aside);
        const QByteArray bytesAtEdit = test::readBytes(middle);
        second->model().remove(ids[0]);
        second->flush();
        EXPECT_EQ(storedIds(trayFolder), (QList<QUuid>{ids[1], ids[2]}));
        EXPECT_EQ(test::readBytes(middle), bytesAtEdit);
        // The image the user removed goes; the one never shown stays.
        EXPECT_FALSE(QFileInfo::exists(trayFolder + QStringLiteral("/shots/") + TrayDocumentData::fileName(ids[0])));
    }

    auto third = launch(trayFolder, library);
    EXPECT_EQ(shownIds(*third), c.backNextLaunch ? (QList<QUuid>{ids[1], ids[2]}) : QList<QUuid>{ids[2]});
    EXPECT_EQ(storedIds(trayFolder), (QList<QUuid>{ids[1], ids[2]}));
}

const SpoilCase kSpoilCases[] = {
    {"MovedAwayAndPutBack",
     [](const QString& image, const QString& aside) { ASSERT_TRUE(QFile::rename(image, aside)); },
     [](const QString& image, const QString& aside) { ASSERT_TRUE(QFile::rename(aside, image)); }, true},
    {"CutToHalf",
     [](const QString& image, const QString&) {
         const QByteArray bytes = test::readBytes(image);
         ASSERT_TRUE(test::writeBytes(image, bytes.left(bytes.size() / 2)));
     },
     [](const QString&, const QString&) {}, false},
};

INSTANTIATE_TEST_SUITE_P(Cases, StoredImageReadOnce, testing::ValuesIn(kSpoilCases),
                         [](const auto& info) { return std::string(info.param.name); });

// An image past the cap (20,000 pixels a side) through each door the tray has.
struct EntryCase {
    const char* name;
    std::function<void(ShotTrayController& tray, const QString& file, const QImage& image)> bringIn;
    // The refusal is told in the status line; the file panel, whose empty answer is also that
    // of a cancel, only logs the file it skipped, as it does for any file it cannot read.
    bool inStatus = true;
};

QFileDialog* openPanel()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* panel = qobject_cast<QFileDialog*>(widget); panel && panel->isVisible())
            return panel;
    return nullptr;
}

const EntryCase kEntryCases[] = {
    // The screenshot card's Edit hands the shot with its file.
    {"Card", [](ShotTrayController& tray, const QString& file, const QImage& image) { tray.addImage(image, file); }},
    // The markup window's "Add to stitch tray" hands its image alone.
    {"Markup",
     [](ShotTrayController& tray, const QString&, const QImage& image) { tray.addImage(image, std::nullopt); }},
    {"Paste",
     [](ShotTrayController& tray, const QString& file, const QImage&) {
         auto* data = new QMimeData;
         data->setData("image/png", test::readBytes(file));
         QGuiApplication::clipboard()->setMimeData(data);
         tray.window()->pasteButton()->click();
     }},
    {"Drop",
     [](ShotTrayController& tray, const QString& file, const QImage&) {
         QMimeData data;
         data.setUrls({QUrl::fromLocalFile(file)});
         QWidget* target = tray.window()->canvasColumn();
         const QPointF centre = QRectF(target->rect()).center();
         // A drop goes to the widget its drag entered.
         QDragEnterEvent enter(centre.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
         QApplication::sendEvent(target, &enter);
         ASSERT_TRUE(enter.isAccepted());
         QDropEvent event(centre, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
         QApplication::sendEvent(target, &event);
         ASSERT_TRUE(event.isAccepted());
     }},
    {"Import",
     [](ShotTrayController& tray, const QString& file, const QImage&) {
         tray.window()->addImagesButton()->click();
         QFileDialog* panel = openPanel();
         ASSERT_NE(panel, nullptr);
         panel->setDirectory(QFileInfo(file).absolutePath());
         auto* field = panel->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
         ASSERT_NE(field, nullptr);
         field->setText(QFileInfo(file).fileName());
         QTest::keyClick(field, Qt::Key_Return);
     },
     false},
};

class ImageComingIn : public testing::TestWithParam<EntryCase> {};

TEST_P(ImageComingIn, PastTheCapIsRefusedWithTheImportsStatus)
{
    test::TempDefaults defaults;
    QTemporaryDir folder;
    ScreenshotLibraryModel library([path = folder.path()] { return path; });
    const QString trayFolder = folder.filePath("tray");
    const QImage wide = flat(20'001, 2, Qt::darkCyan);
    const QString file = folder.filePath("wide.png");
    ASSERT_TRUE(wide.save(file, "PNG"));

    auto tray = launch(trayFolder, library);
    tray->addImage(flat(30, 20, Qt::red), std::nullopt);
    tray->present();
    ASSERT_NE(tray->window(), nullptr);
    ASSERT_EQ(tray->model().statusText(), "1 images · Vertical");

    test::LogCapture log("app.vantrel.screenshot");
    GetParam().bringIn(*tray, file, wide);
    if (GetParam().inStatus) {
        ASSERT_TRUE(
            QTest::qWaitFor([&tray] { return tray->model().statusText() == "No usable images to add"; }, kKeepWaitMs))
            << tray->model().statusText().toStdString();
        EXPECT_EQ(tray->window()->statusLabel()->text(), "No usable images to add");
    } else {
        const QString skipped = QStringLiteral("nhập ảnh: bỏ qua wide.png — Could not read the image: wide.png");
        ASSERT_TRUE(QTest::qWaitFor([&log, &skipped] { return log.lines().contains(skipped); }, kKeepWaitMs))
            << log.lines().join('\n').toStdString();
        EXPECT_EQ(tray->model().statusText(), "1 images · Vertical");
    }
    EXPECT_EQ(tray->shotCount(), 1);
    // What is stored is the one shot, once the saves under way are written.
    tray->flush();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return storedIds(trayFolder).size() == 1
                   && QDir(trayFolder + QStringLiteral("/shots")).entryList(QDir::Files).size() == 1;
        },
        kKeepWaitMs));
    tray->close();
}

INSTANTIATE_TEST_SUITE_P(Doors, ImageComingIn, testing::ValuesIn(kEntryCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A paste hands the picture to a worker and returns at once: the window goes on with its events
// while the picture decodes.
TEST(TrayPaste, ALargePictureIsDecodedAfterThePasteReturns)
{
    test::TempDefaults defaults;
    QTemporaryDir folder;
    ScreenshotLibraryModel library([path = folder.path()] { return path; });
    auto tray = launch(folder.filePath("tray"), library);
    tray->present();
    ASSERT_NE(tray->window(), nullptr);

    auto* data = new QMimeData;
    data->setData("image/png", test::encodedImage(flat(4'100, 4'100, Qt::darkYellow), "PNG"));
    QGuiApplication::clipboard()->setMimeData(data);
    tray->window()->pasteButton()->click();
    // Its result can only come through the event loop, so not before the click returned.
    EXPECT_EQ(tray->shotCount(), 0);
    ASSERT_TRUE(QTest::qWaitFor([&tray] { return tray->shotCount() == 1; }, kKeepWaitMs));
    EXPECT_EQ(tray->model().shots().constFirst().image.size(), QSize(4'100, 4'100));
    QGuiApplication::clipboard()->clear();
    tray->close();
}

} // namespace
