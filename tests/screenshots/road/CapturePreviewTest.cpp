#include "screenshots/CapturePreviewCard.h"
#include "screenshots/CapturePreviewController.h"
#include "screenshots/CapturePreviewStack.h"
#include "screenshots/DraggableImageView.h"
#include "screenshots/PreviewDragMimeData.h"
#include "platform/Workspace.h"
#include "support/RecordingWorkspace.h"

#include "support/ManualClock.h"
#include "support/TempDefaults.h"

#include <QAction>
#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QImageReader>
#include <QMenu>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QUrl>

#include <gtest/gtest.h>

using namespace vantrel;

namespace {

using test::RecordingWorkspace;

QImage solid(QColor color, QSize size = QSize(200, 100))
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    return image;
}

class CapturePreviewTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(shots.isValid()); }
    QStringList files() const { return QDir(shots.path()).entryList(QDir::Files); }
    CapturePreviewCard* card(const QUuid& id) const
    {
        auto* stack = controller.panel()->findChild<CapturePreviewStack*>();
        return stack ? stack->card(id) : nullptr;
    }

    test::TempDefaults temp;
    QTemporaryDir shots;
    test::ManualClock clock;
    RecordingWorkspace workspace;
    CapturePreviewController controller{[this] { return shots.path(); }, clock, &workspace};
};

} // namespace

TEST_F(CapturePreviewTest, AFifthCardPushesTheOldestOutAndItsTimerNeverFires)
{
    for (int i = 0; i < 4; ++i)
        controller.show(solid(Qt::red), std::nullopt);
    const QUuid oldest = controller.items().last().id;
    clock.advance(1.0);
    controller.show(solid(Qt::blue), std::nullopt);
    ASSERT_EQ(controller.items().size(), 4);
    EXPECT_EQ(controller.items().first().image.pixelColor(0, 0), QColor(Qt::blue));
    EXPECT_FALSE(controller.item(oldest));
    EXPECT_FALSE(controller.hasDismissTimer(oldest));
    EXPECT_EQ(clock.pendingTimers(), 4);
    EXPECT_TRUE(controller.isPanelVisible());
}

TEST_F(CapturePreviewTest, CardsLeaveAfterNineSecondsUnlessHovered)
{
    controller.show(solid(Qt::red), std::nullopt);
    const QUuid id = controller.items().first().id;
    controller.setHovering(true, id);
    clock.advance(60);
    ASSERT_TRUE(controller.item(id));
    controller.setHovering(false, id);
    clock.advance(8.9);
    EXPECT_TRUE(controller.item(id));
    clock.advance(0.2);
    EXPECT_FALSE(controller.item(id));
    // The last card gone hides the panel; the next card brings the same panel back.
    EXPECT_FALSE(controller.isPanelVisible());
    QWidget* panel = controller.panel();
    controller.show(solid(Qt::green), std::nullopt);
    EXPECT_EQ(controller.panel(), panel);
    EXPECT_TRUE(controller.isPanelVisible());
}

TEST_F(CapturePreviewTest, TheCardsHugTheBottomRightCorner)
{
    controller.show(solid(Qt::red), std::nullopt);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(controller.panel(), 20000));
    const QRect visible = QGuiApplication::primaryScreen()->availableGeometry();
    const QRect frame = controller.panel()->geometry();
    EXPECT_EQ(frame.right(), visible.right() - 20);
    EXPECT_EQ(frame.bottom(), visible.bottom() - 20);
    EXPECT_EQ(frame.width(), 360);
}

TEST_F(CapturePreviewTest, AnUnsavedCardIsFiledOnceByOpenThenRevealedUnderTheSameName)
{
    int saved = 0;
    controller.onSaved = [&](const QString&, const QImage&) { ++saved; };
    controller.defaultFormat = ImageFormat::jpeg;
    controller.show(solid(Qt::red), std::nullopt);
    const QUuid id = controller.items().first().id;
    ASSERT_NE(card(id), nullptr);
    EXPECT_EQ(card(id)->title(), "Just captured");

    controller.open(id);
    ASSERT_EQ(files().size(), 1);
    EXPECT_TRUE(files().first().startsWith("screenshot-"));
    EXPECT_TRUE(files().first().endsWith(".jpg"));
    ASSERT_EQ(workspace.opened.size(), 1);
    EXPECT_EQ(workspace.opened.first(), QDir(shots.path()).filePath(files().first()));
    EXPECT_EQ(card(id)->title(), files().first());

    controller.revealInFileManager(id);
    EXPECT_EQ(files().size(), 1);
    EXPECT_EQ(workspace.revealed, workspace.opened);
    EXPECT_EQ(saved, 1);
    // Open and Show leave the card in place.
    EXPECT_TRUE(controller.item(id));
}

TEST_F(CapturePreviewTest, ARememberedFileIsPassedOnUnchecked)
{
    controller.show(solid(Qt::red), QStringLiteral("/nonexistent/dir/screenshot.png"));
    const QUuid id = controller.items().first().id;
    controller.open(id); // a remembered file is passed on unchecked
    EXPECT_EQ(workspace.opened, QStringList{"/nonexistent/dir/screenshot.png"});
}

TEST_F(CapturePreviewTest, CopyPutsTheImageOnTheClipboardAndKeepsTheCard)
{
    controller.show(solid(QColor(10, 200, 30)), std::nullopt);
    const QUuid id = controller.items().first().id;
    ASSERT_TRUE(controller.copy(id));
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr);
    EXPECT_TRUE(data->hasFormat("image/png"));
    EXPECT_TRUE(controller.item(id));
}

TEST_F(CapturePreviewTest, EditAndAnnotateAreOffWithoutTheirWindows)
{
    controller.show(solid(Qt::red), std::nullopt);
    CapturePreviewCard* c = card(controller.items().first().id);
    ASSERT_NE(c, nullptr);
    EXPECT_FALSE(c->editButton()->isEnabled());
    EXPECT_EQ(c->editButton()->toolTip(), "Open the stitch window with this image");
    QAction* annotate = c->moreMenu()->findChild<QAction*>(QStringLiteral("previewAnnotate"));
    ASSERT_NE(annotate, nullptr);
    EXPECT_FALSE(annotate->isEnabled());
}

TEST_F(CapturePreviewTest, TheCardNamesTheFileManagerAndItsMenuEntryRevealsTheFile)
{
    controller.show(solid(Qt::red), QStringLiteral("/tmp/shot.png"));
    CapturePreviewCard* c = card(controller.items().first().id);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->thumbnail()->toolTip(), QStringLiteral("Drag to a file manager or chat to save"));
    QAction* reveal = nullptr;
    for (QAction* action : c->moreMenu()->actions())
        if (action->text() == QStringLiteral("Show in File Manager"))
            reveal = action;
    ASSERT_NE(reveal, nullptr);
    reveal->trigger();
    EXPECT_EQ(workspace.revealed, QStringList{"/tmp/shot.png"});
}

TEST_F(CapturePreviewTest, EditAnnotateAndCloseRemoveTheCard)
{
    std::optional<QString> editedFile = QStringLiteral("unset");
    int annotated = 0;
    controller.onEdit = [&](const QImage&, const std::optional<QString>& file) { editedFile = file; };
    controller.onMarkup = [&](const QImage&) { ++annotated; };
    controller.show(solid(Qt::red), std::nullopt);
    controller.show(solid(Qt::red), std::nullopt);
    controller.show(solid(Qt::red), QStringLiteral("/tmp/x.png"));

    controller.edit(controller.items().at(1).id);
    EXPECT_EQ(editedFile, std::nullopt); // nothing is filed first
    controller.annotate(controller.items().first().id);
    EXPECT_EQ(annotated, 1);
    ASSERT_EQ(controller.items().size(), 1);
    CapturePreviewCard* c = card(controller.items().first().id);
    ASSERT_NE(c, nullptr);
    c->closeButton()->click();
    EXPECT_TRUE(controller.items().isEmpty());
    EXPECT_FALSE(controller.isPanelVisible());
    EXPECT_TRUE(files().isEmpty());
}

TEST_F(CapturePreviewTest, ADraggedThumbnailEncodesOnlyWhenAskedAndOffersAPngFile)
{
    PreviewDragMimeData data(solid(Qt::red, QSize(40, 30)));
    EXPECT_EQ(data.encodeCount(), 0);
    EXPECT_TRUE(data.hasFormat("text/uri-list"));
    EXPECT_TRUE(data.hasFormat("image/png"));

    const QList<QUrl> urls = data.urls();
    ASSERT_EQ(urls.size(), 1);
    const QString path = urls.first().toLocalFile();
    EXPECT_TRUE(QFileInfo(path).fileName().startsWith("screenshot-"));
    EXPECT_TRUE(path.endsWith(".png"));
    EXPECT_TRUE(path.startsWith(PreviewDragMimeData::temporaryFolder()));
    QImageReader reader(path);
    EXPECT_EQ(reader.format(), "png");
    EXPECT_EQ(reader.size(), QSize(40, 30));
    EXPECT_EQ(data.data("image/png").left(4), QByteArray("\x89PNG"));
    EXPECT_EQ(data.encodeCount(), 1);
    EXPECT_TRUE(files().isEmpty()); // the screenshots folder is not touched
}
