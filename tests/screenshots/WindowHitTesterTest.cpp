/*
 * Tests which on-screen windows can be picked for a capture and which one a point selects. Most
 * checks feed made-up descriptions through parse, which filters them and keeps their order, and
 * then a plain list through pick, which takes the first frame containing the point. List order
 * therefore stands for stacking order, front first. The last test runs the same path against a
 * real X server with windows from a helper process.
 */
#include "screenshots/WindowHitTester.h"

#include "HelperWindows.h"

#include <QGuiApplication>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

using namespace vantrel;

namespace {

// Any number works as long as it differs from the process ids given to the other windows, 77 and
// 1.
constexpr qint64 ownPID = 4242;

// Builds a description that passes every filter, so a case that alters one property shows the
// effect of that property alone.
WindowDescription describedWindow(quint32 id, QRect frame, std::optional<qint64> pid = 77,
                                  std::optional<QString> owner = QStringLiteral("Other"))
{
    WindowDescription d;
    d.id = id;
    d.frame = frame;
    d.pid = pid;
    d.ownerName = std::move(owner);
    d.viewable = true;
    return d;
}

} // namespace

TEST(WindowHitTester, KeepsOnlyPickableWindowsInOrder)
{
    struct Case {
        const char* what;
        WindowDescription description;
        bool kept;
    };
    // Takes the description by value and returns the changed copy, which lets a table row alter a
    // single field inline.
    auto with = [](WindowDescription d, auto change) {
        change(d);
        return d;
    };
    const QRect big(10, 20, 300, 200);
    // The size limit applies to each side separately and includes 40: 40 x 40 is kept, while 39 x
    // 300 and 300 x 39 are dropped however long the other side is.
    const Case cases[] = {
        {"ordinary window", describedWindow(1, big), true},
        {"40 x 40 is large enough", describedWindow(2, QRect(0, 0, 40, 40)), true},
        {"39 wide is too small", describedWindow(3, QRect(0, 0, 39, 300)), false},
        {"39 high is too small", describedWindow(4, QRect(0, 0, 300, 39)), false},
        {"our own process", describedWindow(5, big, ownPID), false},
        {"no process id passes", describedWindow(6, big, std::nullopt), true},
        {"dialog", with(describedWindow(7, big), [](auto& d) { d.type = WindowDescription::Type::dialog; }), true},
        {"dock, menu, desktop ...",
         with(describedWindow(8, big), [](auto& d) { d.type = WindowDescription::Type::other; }), false},
        {"not mapped", with(describedWindow(9, big), [](auto& d) { d.viewable = false; }), false},
        {"minimised", with(describedWindow(10, big), [](auto& d) { d.hiddenState = true; }), false},
        {"no frame", with(describedWindow(11, big), [](auto& d) { d.frame.reset(); }), false},
        {"no id", with(describedWindow(12, big), [](auto& d) { d.id.reset(); }), false},
    };
    std::vector<WindowDescription> all;
    std::vector<quint32> expected;
    for (const Case& c : cases) {
        // Each description is parsed alone first, so a failure names its row. The whole list is
        // parsed afterwards to check order.
        const auto parsed = WindowHitTester::parse({c.description}, ownPID);
        EXPECT_EQ(parsed.size(), c.kept ? 1u : 0u) << c.what;
        all.push_back(c.description);
        if (c.kept)
            expected.push_back(*c.description.id);
    }
    // Skipped descriptions do not disturb the others; the order is the input's.
    std::vector<quint32> ids;
    for (const HitWindow& w : WindowHitTester::parse(all, ownPID))
        ids.push_back(w.id);
    EXPECT_EQ(ids, expected);
    EXPECT_TRUE(WindowHitTester::parse({}, ownPID).empty());
}

TEST(WindowHitTester, CarriesFrameAndOwnerName)
{
    const auto parsed = WindowHitTester::parse({describedWindow(9, QRect(5, 6, 70, 80), 1, QStringLiteral("Gimp")),
                                                describedWindow(10, QRect(0, 0, 50, 50), 1, std::nullopt)},
                                               ownPID);
    ASSERT_EQ(parsed.size(), 2u);
    EXPECT_EQ(parsed[0], (HitWindow{9, QRectF(5, 6, 70, 80), QStringLiteral("Gimp")}));
    EXPECT_EQ(parsed[1].ownerName, QString()); // outlined without a label
}

TEST(WindowHitTester, PicksTheFrontWindowWithHalfOpenEdges)
{
    const std::vector<HitWindow> list = {
        {1, QRectF(100, 100, 200, 100), "front"},
        {2, QRectF(50, 50, 400, 400), "back"},
    };
    // The front frame covers x 100 to 300 and y 100 to 200, the back one 50 to 450 both ways. At
    // (300, 150) x equals the front's far edge, so the point falls through to the back; (450, 450)
    // is on the back's far edge and hits nothing.
    const std::pair<QPointF, std::optional<quint32>> cases[] = {
        {{150, 150}, 1}, // inside both: the front one
        {{100, 100}, 1}, // minimum edges belong to the frame
        {{300, 150}, 2}, // the front's maximum edge does not
        {{60, 60}, 2},   {{450, 450}, std::nullopt}, {{10, 10}, std::nullopt},
    };
    for (const auto& [point, id] : cases) {
        const auto hit = WindowHitTester::pick(list, point);
        EXPECT_EQ(hit ? std::optional<quint32>(hit->id) : std::nullopt, id) << point.x() << "," << point.y();
    }
}

TEST(WindowHitTester, ListsOtherProgramsWindowsFrontToBackOnTheRealServer)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs an X server";
    // The windows must belong to another process, because parse drops those with this process's
    // id.
    test::HelperWindows helper;
    ASSERT_TRUE(helper.start({{QRect(200, 200, 300, 200), Qt::green, "back"},
                              {QRect(300, 250, 300, 200), Qt::red, "front"},
                              {QRect(700, 600, 30, 30), Qt::blue, "tiny"}}));
    const quint32 back = helper.ids()[0], front = helper.ids()[1], tiny = helper.ids()[2];

    const auto windows = WindowHitTester::onScreenWindows();
    // Gives the position in the front-to-back list, or -1 when the window is not listed, so a
    // smaller index means nearer the front.
    auto indexOf = [&](quint32 id) {
        auto it = std::find_if(windows.begin(), windows.end(), [id](const HitWindow& w) { return w.id == id; });
        return it == windows.end() ? -1 : static_cast<int>(it - windows.begin());
    };
    ASSERT_GE(indexOf(front), 0);
    ASSERT_GE(indexOf(back), 0);
    EXPECT_LT(indexOf(front), indexOf(back)); // shown later, so in front
    EXPECT_EQ(indexOf(tiny), -1);             // 30 wide, a few more with its frame: too small

    // The frame includes the window manager's decorations around the client area.
    const HitWindow& frontWindow = windows[indexOf(front)];
    EXPECT_TRUE(frontWindow.frame.contains(QRectF(300, 250, 300, 200)));

    // A point in both picks the front one; a point only in the back one picks it.
    EXPECT_EQ(WindowHitTester::pick(windows, QPointF(400, 300))->id, front);
    EXPECT_EQ(WindowHitTester::pick(windows, QPointF(220, 380))->id, back);

    // None of this process's windows are listed.
    QWidget own;
    own.setGeometry(900, 100, 200, 200);
    own.show();
    // Framed means the window manager manages it, so it is in the client list.
    ASSERT_TRUE(test::waitUntil(
        [&] { return own.windowHandle() && own.windowHandle()->isExposed() && own.frameGeometry() != own.geometry(); },
        20000));
    // The list is read again, because the earlier one was taken before this window existed.
    for (const HitWindow& w : WindowHitTester::onScreenWindows())
        EXPECT_NE(w.id, static_cast<quint32>(own.winId()));
}
