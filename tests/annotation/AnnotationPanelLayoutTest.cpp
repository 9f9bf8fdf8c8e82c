/*
 * Checks where the annotation toolbar is placed on a screen and which zone around it the canvas
 * leaves out. Placement works in global coordinates on the frame left free by panels, while the
 * dead zone is given relative to the screen's own origin, so the screens with shifted and negative
 * origins catch a mix-up of the two. The last test chains both steps, feeding a toolbar moved by a
 * recording into the dead zone.
 */
#include "annotation/screen/AnnotationPanelLayout.h"

#include <gtest/gtest.h>

#include <ostream>

// Readable rectangles in failure messages.
static void PrintTo(const QRect& r, std::ostream* os)
{
    *os << "QRect(" << r.x() << ", " << r.y() << ", " << r.width() << ", " << r.height() << ")";
}
// GoogleTest finds these overloads by argument-dependent lookup, so they stand in the global
// namespace with the Qt types; in the unnamed namespace below they would not be found.
static void PrintTo(const QRectF& r, std::ostream* os)
{
    *os << "QRectF(" << r.x() << ", " << r.y() << ", " << r.width() << ", " << r.height() << ")";
}

using namespace vantrel;
namespace Layout = vantrel::AnnotationPanelLayout;

namespace {

const QRect desktop(0, 0, 1920, 1040);         // a 1920 x 1080 screen above a 40-high panel
const QRect secondary(1920, -200, 1280, 1000); // raised to the right of it, its own panel below
const QRect secondaryFrame(1920, -200, 1280, 1024);
const QRect leftOfPrimary(-1280, 0, 1280, 1024); // to the left, negative coordinates

struct CentredCase {
    const char* name;
    QRect available;
    QSize size;
    QRect expected;
};

TEST(AnnotationPanelLayoutTest, TheToolbarIsCentredAboveTheBottomOfTheAvailableFrame)
{
    // The toolbar is centred across and ends 24 above the bottom: on the desktop x is (1920 - 780)
    // / 2 = 570 and y is 1040 - 24 - 64 = 952. The frame's origin is added, so the secondary
    // screen gives 1920 + 250 = 2170 and 800 - 88 = 712. A toolbar that is too wide keeps its size
    // and gets a negative offset, 100 - 70 = 30.
    const CentredCase cases[] = {
        {"primary", desktop, Layout::toolbarSize, QRect(570, 952, 780, 64)},
        {"secondary with its own origin", secondary, Layout::toolbarSize, QRect(2170, 712, 780, 64)},
        {"negative origin, larger content", leftOfPrimary, QSize(900, 80), QRect(-1090, 920, 900, 80)},
        {"odd room rounds to the left", QRect(0, 0, 1001, 700), Layout::toolbarSize, QRect(110, 612, 780, 64)},
        {"wider than the screen overhangs both sides", QRect(100, 0, 640, 480), Layout::toolbarSize,
         QRect(30, 392, 780, 64)},
    };
    for (const CentredCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Layout::centredToolbarFrame(c.available, c.size), c.expected);
        // Without a recording area the general function has to agree with the plain centred one.
        EXPECT_EQ(Layout::toolbarFrame(c.available, c.size), c.expected);
    }
}

struct DeadZoneCase {
    const char* name;
    QRect toolbar;
    QRect screen;
    QRectF expected;
};

TEST(AnnotationPanelLayoutTest, TheDeadZoneGrowsTheToolbarInCanvasCoordinates)
{
    // The toolbar grows by 16 on each side and the screen's origin is subtracted: on the secondary
    // screen 2170 - 16 - 1920 = 234 and 712 - 16 + 200 = 896.
    const DeadZoneCase cases[] = {
        {"primary", QRect(570, 952, 780, 64), QRect(0, 0, 1920, 1080), QRectF(554, 936, 812, 96)},
        {"secondary with its own origin", QRect(2170, 712, 780, 64), secondaryFrame, QRectF(234, 896, 812, 96)},
        {"negative origin, larger content", QRect(-1090, 920, 900, 80), QRect(-1280, 0, 1280, 1024),
         QRectF(174, 904, 932, 112)},
    };
    for (const DeadZoneCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Layout::deadZone(c.toolbar, c.screen), c.expected);
    }
}

struct RecordingCase {
    const char* name;
    QRect available;
    QSize size;
    AnnotationRecordingArea area;
    QRect expected;
};

TEST(AnnotationPanelLayoutTest, DuringARecordingTheToolbarKeepsOutOfTheRegionAndOffTheBar)
{
    const QSize size = Layout::toolbarSize;
    // The area holds the recorded region, then the recording bar. The centred place is kept when
    // it is clear of both; otherwise the toolbar moves and leaves a gap of 16, as in 500 - 16 - 64
    // = 420 above a region or 810 - 16 - 780 = 14 left of a bar. A region that fills the screen
    // cannot be avoided, so the bar alone counts. When nothing fits, the centred place is the
    // fallback, even over the region.
    const RecordingCase cases[] = {
        {"region elsewhere", desktop, size, {QRect(100, 100, 400, 300), {}}, QRect(570, 952, 780, 64)},
        {"region over the bottom centre: above it",
         desktop,
         size,
         {QRect(400, 500, 1120, 500), {}},
         QRect(570, 420, 780, 64)},
        {"tall region at the bottom left: beside it",
         desktop,
         size,
         {QRect(200, 700, 500, 340), {}},
         QRect(716, 952, 780, 64)},
        {"bar at the bottom centre: above the bar",
         desktop,
         size,
         {{}, QRect(810, 980, 300, 48)},
         QRect(570, 900, 780, 64)},
        {"region with its bar below: beside the bar",
         desktop,
         size,
         {QRect(400, 300, 1120, 600), QRect(810, 916, 300, 48)},
         QRect(14, 952, 780, 64)},
        {"display recording: only the bar is avoided",
         desktop,
         size,
         {QRect(0, 0, 1920, 1080), QRect(810, 980, 300, 48)},
         QRect(570, 900, 780, 64)},
        {"display recording, bar at the top: centred",
         desktop,
         size,
         {QRect(0, 0, 1920, 1080), QRect(810, 0, 300, 48)},
         QRect(570, 952, 780, 64)},
        {"region on the other screen", secondary, size, {QRect(0, 0, 1920, 1080), {}}, QRect(2170, 712, 780, 64)},
        {"region on the secondary screen: below it",
         secondary,
         size,
         {QRect(2020, 300, 1080, 420), {}},
         QRect(2170, 736, 780, 64)},
        {"toolbar larger than the room stays centred",
         QRect(0, 0, 640, 480),
         size,
         {QRect(0, 240, 640, 240), {}},
         QRect(-70, 392, 780, 64)},
        {"no room clear of the bar either stays centred",
         QRect(0, 0, 800, 120),
         size,
         {QRect(0, 0, 800, 120), QRect(0, 0, 800, 120)},
         QRect(10, 32, 780, 64)},
    };
    for (const RecordingCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Layout::toolbarFrame(c.available, c.size, c.area), c.expected);
    }
}

TEST(AnnotationPanelLayoutTest, TheDeadZoneFollowsTheMovedToolbarAndStaysOutOfTheRegion)
{
    const QRect screen(1920, -200, 1280, 1024);
    const QRect region(2020, 300, 1080, 420);
    const QRect toolbar = Layout::toolbarFrame(secondary, Layout::toolbarSize, {region, {}});
    const QRectF zone = Layout::deadZone(toolbar, screen);
    EXPECT_EQ(zone, QRectF(234, 920, 812, 96));
    // Back in global coordinates the zone only touches the region's edge.
    EXPECT_FALSE(zone.translated(screen.topLeft()).intersects(QRectF(region)));
    // The toolbar's gap of 16 equals the dead zone's margin, so the zone's top, 920 - 200 = 720,
    // meets the region's lower edge, 300 + 420; a smaller gap would push it into the region. The
    // sum is written out because QRect::bottom() is one less.
    EXPECT_EQ(zone.top() + screen.top(), region.y() + region.height());
}

} // namespace
