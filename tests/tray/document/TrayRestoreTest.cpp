/*
 * Checks how a stored TrayState turns into the plan that a restore follows. Each test fills a
 * state in memory, passes it to TrayRestorePlan::make with a map of frames keyed by shot id, and
 * compares the plan's fields with expected values. The state holds records and decoded images
 * separately, joined by id, so a record can be there without its picture.
 */
#include "tray/engine/TrayRestore.h"

#include <gtest/gtest.h>

#include <limits>

using namespace vantrel;

namespace {

QImage flat(int width, int height)
{
    // A new QImage holds uninitialised pixels, hence the fill; the checks depend only on the size.
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(Qt::gray);
    return image;
}

TEST(TrayRestorePlan, KeepsShotsWithImagesAndEveryStoredFrame)
{
    const QUuid framed = QUuid::createUuid();
    const QUuid missing = QUuid::createUuid();
    const QUuid plain = QUuid::createUuid();
    const QUuid earlier = QUuid::createUuid();
    TrayState state;
    state.data.shots = {trayShotRecord(framed, QRectF(10, 20, 30, 40), QStringLiteral("/tmp/a.png")),
                        trayShotRecord(missing, QRectF(1, 2, 3, 4), std::nullopt),
                        trayShotRecord(plain, std::nullopt, std::nullopt)};
    // The id `missing` gets no image, so its shot is dropped while its frame must stay. `plain`
    // has an image but no frame, so it gets one at the origin in its image's size, 64 by 48.
    // `framed` keeps its recorded 30 by 40 despite a 5 by 5 image.
    state.images = {{framed, flat(5, 5)}, {plain, flat(64, 48)}};

    // `earlier` has no record in the state; its frame comes in only through this argument and must
    // still reach the plan.
    const auto plan = TrayRestorePlan::make(state, {{earlier, QRectF(7, 7, 7, 7)}});
    ASSERT_EQ(plan.shots.size(), 2);
    EXPECT_EQ(plan.shots[0].id, framed);
    EXPECT_EQ(plan.shots[0].sourcePath, u"/tmp/a.png");
    EXPECT_EQ(plan.shots[1].id, plain);
    EXPECT_EQ(plan.freeformFrames, (QHash<QUuid, QRectF>{{earlier, QRectF(7, 7, 7, 7)},
                                                         {framed, QRectF(10, 20, 30, 40)},
                                                         {missing, QRectF(1, 2, 3, 4)},
                                                         {plain, QRectF(0, 0, 64, 48)}}));
}

TEST(TrayRestorePlan, ColumnsAreClampedToOneThroughFive)
{
    // The largest 64-bit value must give 5: narrowed to int before the clamp, it would become -1
    // and give 1.
    const std::pair<std::int64_t, int> cases[] = {
        {0, 1}, {-3, 1}, {1, 1}, {3, 3}, {5, 5}, {9, 5}, {std::numeric_limits<std::int64_t>::max(), 5}};
    for (const auto& [stored, restored] : cases) {
        TrayState state;
        state.data.gridColumns = stored;
        EXPECT_EQ(TrayRestorePlan::make(state, {}).gridColumns, restored) << stored;
    }
}

TEST(TrayRestorePlan, NamesThatNameNothingFallBack)
{
    struct Case {
        const char* layout;
        const char* preset;
        StitchLayoutKind kind;
        BackgroundPreset backgroundPreset;
    };
    // "Grid" differs from "grid" only in case and still falls back, so names match exactly.
    for (const Case& c : {Case{"grid", "ocean", StitchLayoutKind::grid, BackgroundPreset::ocean},
                          Case{"spiral", "plaid", StitchLayoutKind::vertical, BackgroundPreset::midnight},
                          Case{"Grid", "", StitchLayoutKind::vertical, BackgroundPreset::midnight}}) {
        TrayState state;
        state.data.layoutKind = QString::fromUtf8(c.layout);
        state.data.backgroundPreset = QString::fromUtf8(c.preset);
        const auto plan = TrayRestorePlan::make(state, {});
        EXPECT_EQ(plan.layoutKind, c.kind) << c.layout;
        EXPECT_EQ(plan.backgroundPreset, c.backgroundPreset) << c.preset;
        EXPECT_EQ(plan.style.background, style(c.backgroundPreset).value()) << c.preset;
    }
}

TEST(TrayRestorePlan, StoredStyleKeepsItsSwitchWithThePresetsFill)
{
    StitchStyle saved;
    saved.backgroundEnabled = false;
    saved.outerPadding = 7;
    saved.shadowOpacity = 0.25;
    TrayState state;
    state.data.style = saved;
    state.data.backgroundPreset = QStringLiteral("sunset");
    // Only the background differs from the saved style, so comparing whole styles also catches a
    // lost padding or opacity.
    StitchStyle expected = saved;
    expected.background = style(BackgroundPreset::sunset).value();
    EXPECT_EQ(TrayRestorePlan::make(state, {}).style, expected);

    // The preset without a fill gives midnight's; the stored switch still stands.
    state.data.backgroundPreset = QStringLiteral("none");
    // Switched on here, since a plan that took the switch from "none" would pass with the earlier
    // false.
    state.data.style.backgroundEnabled = true;
    const auto plan = TrayRestorePlan::make(state, {});
    EXPECT_EQ(plan.backgroundPreset, BackgroundPreset::none);
    EXPECT_TRUE(plan.style.backgroundEnabled);
    EXPECT_EQ(plan.style.background, BackgroundStyle::midnight());
}

} // namespace
