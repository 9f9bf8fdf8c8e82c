// A picture copied in another program and pasted into the stitch tray window under a real X
// server: the window keeps answering while the other program takes its time to send the
// picture in parts, the picture arrives whole, and the stitched image of a large one is composed
// off the main thread.
#include "app/widgets/ReducedMotion.h"
#include "library/ScreenshotLibraryModel.h"
#include "support/ClipboardOwner.h"
#include "support/TempDefaults.h"
#include "tray/ShotTrayModel.h"
#include "tray/ShotTrayWindow.h"
#include "tray/TrayOutputs.h"

#include <QBuffer>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <optional>

using namespace vantrel;

namespace {

constexpr int kPasteWaitMs = 60'000;

// A picture whose PNG is a few megabytes: noise does not compress.
QImage noisePicture()
{
    QImage picture(1200, 900, QImage::Format_RGB32);
    QRandomGenerator generator(11);
    for (int y = 0; y < picture.height(); ++y) {
        auto* row = reinterpret_cast<quint32*>(picture.scanLine(y));
        generator.fillRange(row, picture.width());
        for (int x = 0; x < picture.width(); ++x)
            row[x] |= 0xff000000u;
    }
    return picture;
}

QByteArray pngOf(const QImage& image)
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

class PasteFromAnotherProgram : public ::testing::Test {
protected:
    PasteFromAnotherProgram()
    {
        ReducedMotion::setOverride(true);
        TrayOutputs hooks;
        hooks.screenshotFolder = [this] { return dir.filePath("saved"); };
        outputs.setHooks(hooks);
        window = std::make_unique<ShotTrayWindow>(library, model, outputs, UserDefaults::standard(), [] {});
    }
    ~PasteFromAnotherProgram() override
    {
        window.reset();
        ReducedMotion::setOverride(std::nullopt);
    }

    test::TempDefaults defaults;
    QTemporaryDir dir;
    ScreenshotLibraryModel library{[this] { return dir.filePath("library"); }};
    ShotTrayModel model;
    StitchOutputs outputs{model};
    std::unique_ptr<ShotTrayWindow> window;
};

TEST_F(PasteFromAnotherProgram, TheWindowKeepsTurningWhileALargePictureComesInParts)
{
    const QImage picture = noisePicture();
    const QByteArray png = pngOf(picture);
    ASSERT_GT(png.size(), 2 << 20);
    test::ClipboardOwner owner({{{"image/png", png}, {"image/bmp", "not this one"}}, 256 * 1024, true});
    ASSERT_TRUE(owner.owns());
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));

    // Counts the turns of the window's event loop.
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
    ticker.start(10);

    window->pasteButton()->click();
    // The other program is asked and keeps the picture back; meanwhile the window's timers
    // keep firing and nothing has been pasted.
    ASSERT_TRUE(QTest::qWaitFor([&] { return owner.askedForPicture(); }, kPasteWaitMs));
    const int asked = ticks;
    ASSERT_TRUE(QTest::qWaitFor([&] { return ticks >= asked + 20; }, kPasteWaitMs));
    EXPECT_TRUE(model.shots().isEmpty());

    owner.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model.shots().isEmpty(); }, kPasteWaitMs))
        << model.statusText().toStdString();
    EXPECT_TRUE(owner.sentPicture());
    ASSERT_EQ(model.shots().size(), 1);
    const QImage pasted = model.shots().constFirst().image.convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(pasted.size(), picture.size());
    EXPECT_TRUE(pasted == picture);
}

TEST_F(PasteFromAnotherProgram, TextFromAnotherProgramStillBringsNothing)
{
    test::ClipboardOwner owner({{{"UTF8_STRING", "milk, eggs"}, {"text/plain", "milk, eggs"}}});
    ASSERT_TRUE(owner.owns());
    window->pasteButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([this] { return model.statusText() == "No usable images to add"; }, kPasteWaitMs));
    EXPECT_TRUE(model.shots().isEmpty());
    EXPECT_FALSE(owner.askedForPicture());
}

// A picture of 6 megapixels, quick to make: its stitched image is a large one.
QImage largePicture()
{
    QImage picture(3000, 2000, QImage::Format_RGB32);
    for (int y = 0; y < picture.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(picture.scanLine(y));
        for (int x = 0; x < picture.width(); ++x)
            row[x] = qRgb(x & 0xff, y & 0xff, (x ^ y) & 0xff);
    }
    return picture;
}

// The stitched image of a large pasted picture, which takes the main thread a second or more
// to compose at 100 megapixels, is composed on a worker: when the paste says what it added,
// the stitched image is still to come, and it comes whole.
TEST_F(PasteFromAnotherProgram, TheStitchedImageOfALargePasteIsComposedOffTheMainThread)
{
    const QImage picture = largePicture();
    test::ClipboardOwner owner({{{"image/png", pngOf(picture)}}, 1 << 20});
    ASSERT_TRUE(owner.owns());
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));

    std::optional<bool> composedWhenAdded;
    QObject::connect(&model, &ShotTrayModel::statusTextChanged, [&] {
        if (model.statusText().startsWith("Added"))
            composedWhenAdded = !model.preview().isNull();
    });
    int passes = 0;
    QObject::connect(&model, &ShotTrayModel::rendered, [&passes] { ++passes; });
    window->pasteButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return composedWhenAdded.has_value(); }, kPasteWaitMs))
        << model.statusText().toStdString();
    EXPECT_FALSE(*composedWhenAdded) << "the stitched image was composed on the main thread";
    EXPECT_EQ(passes, 0);

    ASSERT_TRUE(QTest::qWaitFor([&] { return !model.composing(); }, kPasteWaitMs));
    EXPECT_EQ(passes, 1);
    const QImage stitched = model.preview();
    const int padding = int(model.style().outerPadding);
    ASSERT_EQ(stitched.size(), picture.size() + QSize(2 * padding, 2 * padding));
    EXPECT_EQ(stitched.pixel(padding + 1500, padding + 1000), picture.pixel(1500, 1000));
    EXPECT_EQ(model.statusText(), "Added 1 images · 1 in tray");
}

} // namespace
