/*
 * Checks InputState by calling its setters and comparing the copies that snapshot() returns. The
 * first three tests run on one thread and look at which fields a call changes or leaves alone. The
 * last one runs a writer thread against a reading loop, with values derived from each other so
 * that a single snapshot shows by itself whether two updates were mixed.
 */
#include "capture/InputState.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace vantrel {
namespace {

// QImage leaves its pixels uninitialised when built from a size, so the fill is what gives the
// picture defined content to compare.
QImage cursorPicture()
{
    QImage image(32, 32, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    return image;
}

TEST(InputStateTest, ANewStateAndAResetStateAreTheMiddleWithNoClickAndNoCursor)
{
    InputState state;
    const InputState::Snapshot fresh = state.snapshot();
    EXPECT_EQ(fresh.mouseNorm, QPointF(0.5, 0.5));
    EXPECT_EQ(fresh.lastClickNorm, QPointF(0.5, 0.5));
    EXPECT_EQ(fresh.lastClickUptime, 0.0);
    EXPECT_TRUE(fresh.cursorImage.isNull());
    EXPECT_EQ(fresh.cursorHotSpotPx, QPointF(0, 0));

    // The calls up to the reset move each of the five fields away from its starting value, so the
    // final comparison fails if reset() leaves one behind.
    state.setMouseAndClick(QPointF(0.1, 0.9), 1234.5);
    state.setMouse(QPointF(0.2, 0.3));
    state.setCursor(cursorPicture(), QPointF(8, 6));
    state.reset();
    EXPECT_EQ(state.snapshot(), fresh);
}

TEST(InputStateTest, AMoveLeavesTheLastClickAndAPressMovesBoth)
{
    InputState state;
    state.setMouseAndClick(QPointF(0.25, 0.75), 10.0);
    state.setMouse(QPointF(0.6, 0.4));
    InputState::Snapshot s = state.snapshot();
    EXPECT_EQ(s.mouseNorm, QPointF(0.6, 0.4));
    EXPECT_EQ(s.lastClickNorm, QPointF(0.25, 0.75));
    EXPECT_EQ(s.lastClickUptime, 10.0);

    state.setMouseAndClick(QPointF(0.9, 0.1), 11.5);
    s = state.snapshot();
    EXPECT_EQ(s.mouseNorm, QPointF(0.9, 0.1));
    EXPECT_EQ(s.lastClickNorm, QPointF(0.9, 0.1));
    EXPECT_EQ(s.lastClickUptime, 11.5);
}

TEST(InputStateTest, TheCursorPictureIsSetAndCleared)
{
    InputState state;
    const QImage picture = cursorPicture();
    state.setCursor(picture, QPointF(16, 12));
    EXPECT_EQ(state.snapshot().cursorImage, picture);
    EXPECT_EQ(state.snapshot().cursorHotSpotPx, QPointF(16, 12));

    state.clearCursor();
    EXPECT_TRUE(state.snapshot().cursorImage.isNull());
    EXPECT_EQ(state.snapshot().cursorHotSpotPx, QPointF(0, 0));
}

// The render thread reads all values at once: it never sees the pointer of one press with
// the click time of another, nor a cursor picture with another picture's hot spot.
TEST(InputStateTest, ASnapshotNeverMixesTwoUpdates)
{
    InputState state;
    constexpr int updates = 20000;
    std::vector<QImage> pictures;
    for (int i = 0; i < 4; ++i) {
        // Widths run from 4 to 7, so the width identifies the picture and can double as its hot
        // spot.
        QImage image(4 + i, 4, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        pictures.push_back(image);
    }
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int i = 1; i <= updates; ++i) {
            const double f = static_cast<double>(i) / updates;
            // The click time alone determines the point: update 5000 of 20000 gives f = 0.25 and
            // the point (0.25, 0.75).
            state.setMouseAndClick(QPointF(f, 1.0 - f), static_cast<double>(i));
            const QImage& picture = pictures[static_cast<std::size_t>(i) % pictures.size()];
            state.setCursor(picture, QPointF(picture.width(), picture.width()));
        }
        done = true;
    });

    int mixed = 0;
    int reads = 0;
    // The second condition forces at least one read even if the writer finishes before this loop
    // starts.
    while (!done || reads == 0) {
        const InputState::Snapshot s = state.snapshot();
        ++reads;
        // The writer counts from 1, so a time of zero can only be the initial state.
        if (s.lastClickUptime == 0.0)
            continue; // nothing written yet
        const double f = s.lastClickUptime / updates;
        if (s.mouseNorm != s.lastClickNorm || s.lastClickNorm != QPointF(f, 1.0 - f))
            ++mixed;
        // The picture is checked only against its own hot spot, not against the click time: the
        // writer makes two separate calls, and a snapshot taken between them is valid. In the
        // first round that snapshot still has no picture.
        if (!s.cursorImage.isNull() && s.cursorHotSpotPx != QPointF(s.cursorImage.width(), s.cursorImage.width()))
            ++mixed;
    }
    writer.join();
    EXPECT_EQ(mixed, 0);
    EXPECT_EQ(state.snapshot().lastClickUptime, static_cast<double>(updates));
}

} // namespace
} // namespace vantrel
