/*
 * Exercises the tray's image file dialog in-process, with no user at the screen. The tests present
 * it through one asynchronous call, find it among the application's visible top-level windows,
 * then reject it, type names into it or destroy its receiver. What counts is how often the
 * continuation runs and what it is handed, so the fixture keeps a call counter and the last list
 * received.
 */
#include "tray/ImageImportPanel.h"

#include "support/FileBytes.h"
#include "support/ImageFixtures.h"
#include "support/LogCapture.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace vantrel;

namespace {

constexpr int kWaitMs = 30'000;

// Hidden dialogs are passed over, so one already answered but not yet deleted is not mistaken for
// an open one; null means none is showing.
QFileDialog* openPanel()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* panel = qobject_cast<QFileDialog*>(widget); panel && panel->isVisible())
            return panel;
    return nullptr;
}

struct PanelFixture : ::testing::Test {
    QTemporaryDir dir;
    QObject receiver;
    int calls = 0;
    QList<ShotSource> received;

    void present()
    {
        ImageImport::presentOpenPanel(&receiver, [this](QList<ShotSource> sources) {
            ++calls;
            received = std::move(sources);
        });
    }
    // Closes a panel the test left open while the fixture's members still exist, since the
    // continuation writes to them through the captured this.
    void TearDown() override
    {
        if (QFileDialog* panel = openPanel())
            panel->reject();
    }
};

} // namespace

TEST_F(PanelFixture, OpensWithoutWaitingForImagesOnly)
{
    present();
    QFileDialog* panel = openPanel();
    ASSERT_NE(panel, nullptr);
    // Still zero with the panel visible: the call returned without waiting for an answer.
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(panel->windowTitle(), "Add images to the stitch tray");
    EXPECT_EQ(panel->fileMode(), QFileDialog::ExistingFiles);
    EXPECT_EQ(panel->parentWidget(), nullptr);
    const QStringList filters = panel->nameFilters();
    ASSERT_EQ(filters.size(), 1);
    for (const char* pattern : {"*.png", "*.jpg", "*.heic", "*.webp"})
        EXPECT_TRUE(filters.first().contains(QLatin1String(pattern))) << pattern;
    EXPECT_FALSE(filters.first().contains(QLatin1String("*.txt")));
}

TEST_F(PanelFixture, CancelledGivesOneEmptyAnswer)
{
    present();
    QFileDialog* panel = openPanel();
    ASSERT_NE(panel, nullptr);
    panel->reject();
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(received.isEmpty());
}

TEST_F(PanelFixture, ChosenFilesComeDecodedInTheirOrder)
{
    // The two readable images differ in size, so a swapped order shows in the pixels as well as in
    // the names.
    ASSERT_TRUE(test::writeBytes(dir.filePath("a.png"), test::encodedImage(test::twoColourImage(40, 20), "PNG")));
    ASSERT_TRUE(test::writeBytes(dir.filePath("broken.png"), "not a picture"));
    ASSERT_TRUE(test::writeBytes(dir.filePath("b.jpg"), test::encodedImage(test::twoColourImage(60, 30), "JPEG")));
    present();
    QPointer<QFileDialog> panel = openPanel();
    ASSERT_NE(panel, nullptr);
    panel->setDirectory(dir.path());
    auto* field = panel->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(field, nullptr);
    // Quoted names select several files at once, resolved against the directory set above. The
    // order b, broken, a is not alphabetical, so a sorted result would fail.
    field->setText(R"("b.jpg" "broken.png" "a.png")");

    test::LogCapture log("app.vantrel.screenshot");
    QTest::keyClick(field, Qt::Key_Return);
    // Decoded off the main thread: the answer comes through the event loop, never within the
    // dialog's own answer.
    EXPECT_EQ(calls, 0);
    ASSERT_TRUE(QTest::qWaitFor([this] { return calls > 0; }, kWaitMs));
    EXPECT_EQ(calls, 1);
    ASSERT_EQ(received.size(), 2);
    EXPECT_EQ(QFileInfo(received[0].sourcePath.value_or("")).fileName(), "b.jpg");
    EXPECT_EQ(received[0].image.size(), QSize(60, 30));
    EXPECT_EQ(QFileInfo(received[1].sourcePath.value_or("")).fileName(), "a.png");
    EXPECT_EQ(log.lines(), QStringList{"nhập ảnh: bỏ qua broken.png — Could not read the image: broken.png"});
    // The dialog is gone once answered.
    EXPECT_TRUE(QTest::qWaitFor([&panel] { return panel.isNull(); }, kWaitMs));
}

TEST_F(PanelFixture, AReceiverThatGoesClosesThePanelUnanswered)
{
    // Declared outside the block because the continuation holds it by reference and must not
    // outlive it.
    int goneCalls = 0;
    QPointer<QFileDialog> panel;
    {
        QObject owner;
        ImageImport::presentOpenPanel(&owner, [&goneCalls](QList<ShotSource>) { ++goneCalls; });
        panel = openPanel();
        ASSERT_NE(panel, nullptr);
    }
    // The count is read only after the dialog is destroyed, so an answer given while it closes
    // would be caught.
    EXPECT_TRUE(QTest::qWaitFor([&panel] { return panel.isNull(); }, kWaitMs));
    EXPECT_EQ(goneCalls, 0);
}
