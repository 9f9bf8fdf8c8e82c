/*
 * Puts coloured windows on a real screen, grabs a display, a window or a region, and compares the
 * pixels with the colours. The helper grab() takes the full route: list the content, resolve the
 * target against it, turn the result into a GrabRequest and capture once. Other tests fill in a
 * GrabRequest by hand to check refusals and grabs prepared ahead. The sizes and positions assume a
 * first display of 1920 by 1080 that starts at 0,0.
 */
#include "Pixels.h"
#include "TestWindow.h"

#include "capture/ScreenCaptureManager.h"
#include "platform/ScreenSource.h"

#include <gtest/gtest.h>

using namespace vantrel;
using vantrel::test::allOpaque;
using vantrel::test::pixelAt;
using vantrel::test::TestWindow;

namespace {

// These are values as pixelAt() returns them, with the alpha byte ff on top, whereas coloured()
// takes the colour without alpha: a window made with 0xff0000 reads back as 0xffff0000.
constexpr uint32_t red = 0xffff0000u;
constexpr uint32_t blue = 0xff0000ffu;
constexpr uint32_t green = 0xff00ff00u;

TestWindow::Options coloured(uint32_t rgb, QRect geometry, const char* title)
{
    TestWindow::Options options;
    options.rgb = rgb;
    options.geometry = geometry;
    options.title = QString::fromUtf8(title);
    return options;
}

// Errors from all three steps come back as text; the CaptureError of resolve() is turned into its
// description first. resolvedOut is written once the target resolves, even if the capture then
// fails, and is left untouched when an earlier step fails.
std::expected<PixelBufferRef, QString> grab(const CaptureTarget& target,
                                            ScreenCaptureManager::Resolved* resolvedOut = nullptr)
{
    auto content = ScreenSource::shareableContent();
    if (!content)
        return std::unexpected(content.error());
    auto resolved = ScreenCaptureManager::resolve(target, *content);
    if (!resolved)
        return std::unexpected(errorDescription(resolved.error()));
    if (resolvedOut)
        *resolvedOut = *resolved;
    return ScreenSource::captureOnce(ScreenCaptureManager::grabRequest(*resolved));
}

} // namespace

TEST(GrabTest, ADisplayGrabShowsTheWindowsPixels)
{
    TestWindow window(coloured(0xff0000, QRect(400, 300, 320, 240), "Red"));
    ASSERT_TRUE(window.show());
    // The checks use the geometry read back from the shown window, not the rectangle asked for.
    const QRect client = window.clientGeometry();

    auto frame = grab(CaptureTarget::display());
    ASSERT_TRUE(frame) << frame.error().toStdString();
    const PixelBuffer& picture = **frame;
    ASSERT_EQ(QSize(picture.width(), picture.height()), QSize(1920, 1080));
    // Screen coordinates serve directly as picture coordinates because the display starts at 0,0
    // at scale 1. QRect::right() and bottom() name the last pixel inside, so the two corners below
    // test the exact extent of the client area.
    EXPECT_EQ(pixelAt(picture, client.center().x(), client.center().y()), red);
    EXPECT_EQ(pixelAt(picture, client.left(), client.top()), red);
    EXPECT_EQ(pixelAt(picture, client.right(), client.bottom()), red);
    EXPECT_TRUE(allOpaque(picture));
}

TEST(GrabTest, AWindowGrabShowsItsOwnPixelsEvenWhenCovered)
{
    TestWindow window(coloured(0xff0000, QRect(500, 300, 301, 201), "Covered"));
    ASSERT_TRUE(window.show());
    // The cover spans x 450 to 949 and y 250 to 649, which encloses the 500 to 800 by 300 to 500
    // asked for the window beneath.
    TestWindow cover(coloured(0x0000ff, QRect(450, 250, 500, 400), "Cover"));
    ASSERT_TRUE(cover.show());
    const QRect client = window.clientGeometry();
    const QRect frameRect = window.frameGeometry();

    auto screen = grab(CaptureTarget::display());
    ASSERT_TRUE(screen) << screen.error().toStdString();
    // Without this check the test could pass with the window in plain view and prove nothing about
    // covered windows.
    ASSERT_EQ(pixelAt(**screen, client.center().x(), client.center().y()), blue) << "the cover should hide the window";

    ScreenCaptureManager::Resolved resolved;
    auto frame = grab(CaptureTarget::window(window.id()), &resolved);
    ASSERT_TRUE(frame) << frame.error().toStdString();
    const PixelBuffer& picture = **frame;
    // A window is captured with its frame, so the bounds are the frame rectangle and not the
    // client area; the picture can be a pixel smaller each way, since both sides are made even.
    EXPECT_EQ(resolved.bounds, QRectF(frameRect));
    EXPECT_EQ(QSizeF(picture.width(), picture.height()), resolved.pixelSize);
    EXPECT_EQ(picture.width(), ScreenCaptureManager::even(frameRect.width()));
    EXPECT_EQ(picture.height(), ScreenCaptureManager::even(frameRect.height()));
    // The client area sits inside the frame picture at its offset from the frame.
    const QPoint inside = client.center() - frameRect.topLeft();
    EXPECT_EQ(pixelAt(picture, inside.x(), inside.y()), red);
    // One pixel in from the client area's top left corner, again shifted by the frame's own
    // position.
    EXPECT_EQ(pixelAt(picture, client.left() - frameRect.left() + 1, client.top() - frameRect.top() + 1), red);
    EXPECT_TRUE(allOpaque(picture));
}

TEST(GrabTest, ARegionGrabHasThePlannedSizeAndPixels)
{
    TestWindow window(coloured(0x00ff00, QRect(200, 150, 500, 400), "Green"));
    ASSERT_TRUE(window.show());
    const QRect client = window.clientGeometry();

    // The origin is fractional and both sides are odd on purpose: 301 by 199 must come out as 300
    // by 198. The region stays well inside the 500 by 400 client area, so every pixel of it should
    // be green.
    const QRectF region(client.left() + 20.6, client.top() + 10.2, 301, 199);
    ScreenCaptureManager::Resolved resolved;
    auto frame = grab(CaptureTarget::region(region), &resolved);
    ASSERT_TRUE(frame) << frame.error().toStdString();
    const PixelBuffer& picture = **frame;
    EXPECT_EQ(resolved.pixelSize, QSizeF(300, 198));
    EXPECT_EQ(QSize(picture.width(), picture.height()), QSize(300, 198));
    // The four corners and the middle; the last valid column is 300 - 1 = 299 and the last row 198
    // - 1 = 197.
    for (QPoint p : {QPoint(0, 0), QPoint(299, 0), QPoint(0, 197), QPoint(299, 197), QPoint(150, 99)})
        EXPECT_EQ(pixelAt(picture, p.x(), p.y()), green) << p.x() << "," << p.y();
    EXPECT_TRUE(allOpaque(picture));
}

TEST(GrabTest, AMinimisedOrClosedWindowCannotBeGrabbed)
{
    TestWindow window(coloured(0xff0000, QRect(400, 300, 320, 240), "Going away"));
    ASSERT_TRUE(window.show());
    // One request serves both captures, so only the state of the window differs between them.
    GrabRequest request;
    request.kind = GrabRequest::Kind::window;
    request.window = window.id();
    request.outputSize = QSize(320, 240);

    ASSERT_TRUE(window.minimise());
    auto hidden = ScreenSource::captureOnce(request);
    ASSERT_FALSE(hidden);
    EXPECT_EQ(hidden.error(), QStringLiteral("The window is not visible."));

    // The request still holds the id of a window that no longer exists, which has to be reported
    // differently from one that is merely hidden.
    window.destroy();
    auto closed = ScreenSource::captureOnce(request);
    ASSERT_FALSE(closed);
    EXPECT_EQ(closed.error(), QStringLiteral("The window being captured was closed."));
}

TEST(GrabTest, AnAreaOutsideTheScreenIsRefused)
{
    GrabRequest request;
    // The area ends at x 2000 and y 1100, past 1920 and 1080. Its 20 by 80 overlap with the screen
    // is not enough: the request is refused, not clipped.
    request.area = QRect(1900, 1000, 100, 100);
    request.outputSize = QSize(100, 100);
    auto frame = ScreenSource::captureOnce(request);
    ASSERT_FALSE(frame);
    EXPECT_TRUE(frame.error().startsWith(QStringLiteral("Screen capture is not available")))
        << frame.error().toStdString();
}

// The grab set up ahead takes one picture to map its memory; what take() gives is the screen
// when it is called, and a second picture while the first is held is a picture of its own.
TEST(GrabTest, APreparedGrabShowsTheScreenWhenTakenNotWhenPrepared)
{
    TestWindow before(coloured(0xff0000, QRect(300, 200, 400, 300), "Before"));
    ASSERT_TRUE(before.show());
    const QRect client = before.clientGeometry();
    GrabRequest request;
    request.area = QRect(0, 0, 1920, 1080);
    request.outputSize = QSize(1920, 1080);

    auto prepared = ScreenSource::PreparedGrab::prepare(request);
    ASSERT_TRUE(prepared) << prepared.error().toStdString();
    EXPECT_EQ((*prepared)->request(), request);

    // This window spans x 250 to 749 and y 150 to 549 and so hides the red one completely.
    TestWindow after(coloured(0x0000ff, QRect(250, 150, 500, 400), "After"));
    ASSERT_TRUE(after.show());
    // The grab must wait until the screen really shows blue, or take() could still read the red
    // from before.
    ASSERT_TRUE(after.waitUntilScreenShows(client.center(), blue));
    auto first = (*prepared)->take();
    ASSERT_TRUE(first) << first.error().toStdString();
    ASSERT_EQ(QSize((*first)->width(), (*first)->height()), QSize(1920, 1080));
    EXPECT_EQ(pixelAt(**first, client.center().x(), client.center().y()), blue);
    EXPECT_TRUE(allOpaque(**first));

    after.destroy();
    ASSERT_TRUE(before.waitUntilScreenShows(client.center(), red));
    auto second = (*prepared)->take();
    ASSERT_TRUE(second) << second.error().toStdString();
    // The first picture is still held, so the second must lie in other memory; the checks below
    // confirm that each keeps its own colour.
    EXPECT_NE((*second)->data(), (*first)->data());
    EXPECT_EQ(pixelAt(**second, client.center().x(), client.center().y()), red);
    EXPECT_EQ(pixelAt(**first, client.center().x(), client.center().y()), blue) << "the first picture was overwritten";

    prepared->reset(); // the pictures outlive the grab that took them
    EXPECT_EQ(pixelAt(**first, client.center().x(), client.center().y()), blue);
}

TEST(GrabTest, APreparedGrabOfAnAreaOutsideTheScreenIsRefused)
{
    GrabRequest request;
    request.area = QRect(1900, 1000, 100, 100);
    request.outputSize = QSize(100, 100);
    // The refusal comes from prepare() already, without waiting for a take().
    auto prepared = ScreenSource::PreparedGrab::prepare(request);
    ASSERT_FALSE(prepared);
    EXPECT_TRUE(prepared.error().startsWith(QStringLiteral("Screen capture is not available")))
        << prepared.error().toStdString();
}
