/*
 * Reads the cursor picture and pointer position from a live X server, then repeats the calls on a
 * source made while no server could be reached. There the answers are empty optionals instead of a
 * default picture or position.
 */
#include "platform/CursorSource.h"
#include "support/XSession.h"

#include <QProcess>
#include <QtGlobal>

#include <gtest/gtest.h>

using namespace vantrel;

// Xvfb shows its default cursor: a real picture with a hot spot inside it.
TEST(CursorSource, ReadsThePointerAndItsPictureFromTheServer)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "needs the X session of scripts/test";
    CursorSource source;
    ASSERT_TRUE(source.isAvailable());
    const auto cursor = source.current();
    ASSERT_TRUE(cursor.has_value());
    EXPECT_FALSE(cursor->image.isNull());
    EXPECT_TRUE(QRect(QPoint(0, 0), cursor->image.size()).contains(cursor->hotSpot));

    // The same serial gives the same shared picture.
    const auto again = source.current();
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->serial, cursor->serial);
    // Equal cache keys mean both images share one set of pixels, so an unchanged cursor was not
    // built anew.
    EXPECT_EQ(again->image.cacheKey(), cursor->image.cacheKey());

    ASSERT_TRUE(test::xdotool({QStringLiteral("mousemove"), QStringLiteral("321"), QStringLiteral("234")}));
    EXPECT_EQ(source.pointerPosition(), QPoint(321, 234));
}

TEST(CursorSource, WithoutAServerEveryCallGivesNone)
{
    const QByteArray saved = qgetenv("DISPLAY");
    qputenv("DISPLAY", ":9999");
    CursorSource source;
    // DISPLAY is back before the calls below, so they show that a source made without a server
    // stays without one.
    qputenv("DISPLAY", saved);
    EXPECT_FALSE(source.isAvailable());
    EXPECT_FALSE(source.current().has_value());
    EXPECT_FALSE(source.pointerPosition().has_value());
}
