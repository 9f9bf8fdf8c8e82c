/*
 * Drives a zoom engine with scripted lists of mouse samples and updates, and judges it by the
 * transforms its updates return. The helper run() replays a list on a fresh engine in list order,
 * not sorted by uptime, so samples listed ahead of the frames are all registered before the first
 * update even if their uptimes are later. One table checks the properties of single runs, a second
 * compares the last transforms of two runs, and the final test puts one engine through a reset.
 */
#include "capture/ZoomEngine.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace vantrel;
using Kind = MouseSample::Kind;

namespace {

// One call on the engine: a mouse sample, or an update at an uptime.
struct Step {
    // When true, only uptime is used; kind and norm are ignored.
    bool isUpdate = false;
    Kind kind = Kind::move;
    // A position in fractions of the picture: (0.5, 0.5) is its middle.
    QPointF norm;
    double uptime = 0.0;
};

Step mouse(Kind kind, double x, double y, double uptime)
{
    return {false, kind, {x, y}, uptime};
}
Step update(double uptime)
{
    return {true, Kind::move, {}, uptime};
}

// Updates at 60 frames a second from `from` (inclusive) while below `to`.
std::vector<Step> frames(double from, double to)
{
    std::vector<Step> steps;
    // Each time is worked out from i instead of summed, so rounding does not build up, and the
    // 1e-9 keeps a time that lands a hair under `to` from adding a frame. frames(0.0, 0.5) gives i
    // = 0 to 29, as 30 / 60 is not below 0.5.
    for (int i = 0; from + i / 60.0 < to - 1e-9; ++i)
        steps.push_back(update(from + i / 60.0));
    return steps;
}

// The left operand in the cases is spelled out as std::vector<Step>{...} because a bare brace list
// cannot be an operand of +.
std::vector<Step> operator+(std::vector<Step> a, const std::vector<Step>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Runs `steps` on a fresh engine (defaults, reset at uptime 0); the transforms of every update.
std::vector<ZoomTransform> run(const std::vector<Step>& steps)
{
    ZoomEngine engine;
    engine.reset(0.0);
    std::vector<ZoomTransform> out;
    for (const Step& step : steps) {
        if (step.isUpdate)
            out.push_back(engine.update(step.uptime));
        else
            engine.registerMouse(step.kind, step.norm, step.uptime);
    }
    return out;
}

using Transforms = std::vector<ZoomTransform>;

struct Case {
    std::string name;
    std::vector<Step> steps;
    // Gets the transforms of the updates alone, so an index into them counts updates and not
    // steps.
    std::function<void(const Transforms&)> check;
};

} // namespace

TEST(ZoomEngine, EdgeCases)
{
    const double third = 1.0 / 3.0;
    // The pan cases mark two separate limits. One move of 0.03 from the aim re-aims the pan and
    // one of 0.016 does not; three moves of 0.01 that also end 0.03 away do not either, because
    // each is measured from the sample before it.
    const std::vector<Case> cases{
        {"at rest any movement keeps zoom 1 and the middle",
         std::vector<Step>{mouse(Kind::move, 0.1, 0.1, 0.1), mouse(Kind::move, 0.9, 0.8, 0.2),
                           mouse(Kind::scroll, 0.3, 0.7, 0.3), mouse(Kind::leftUp, 0.0, 1.0, 0.4)}
             + frames(0.0, 2.0),
         [](const Transforms& t) {
             for (const ZoomTransform& z : t) {
                 EXPECT_DOUBLE_EQ(z.zoom, 1.0);
                 EXPECT_EQ(z.center, QPointF(0.5, 0.5));
             }
         }},
        {"left press at (0.9, 0.1) eases in and keeps the centre in the clamped range",
         std::vector<Step>{mouse(Kind::leftDown, 0.9, 0.1, 0.0)} + frames(0.0, 0.99),
         [third](const Transforms& t) {
             double previous = 1.0;
             for (const ZoomTransform& z : t) {
                 EXPECT_GE(z.zoom, previous);   // eases in
                 EXPECT_LE(z.zoom, 1.5 + 1e-9); // without overshoot
                 // Half of the visible span. At zoom 1.5 it is 1/3, so the centre may lie between
                 // 1/3 and 2/3 without the view passing the picture's edge; 1e-12 allows for
                 // rounding.
                 const double half = 0.5 / z.zoom;
                 EXPECT_GE(z.center.x(), half - 1e-12);
                 EXPECT_LE(z.center.x(), 1.0 - half + 1e-12);
                 EXPECT_GE(z.center.y(), half - 1e-12);
                 EXPECT_LE(z.center.y(), 1.0 - half + 1e-12);
                 previous = z.zoom;
             }
             // The last update is at 59/60 s, when the easing is close to its target but need not
             // have reached it, hence the tolerances. The pressed point (0.9, 0.1) lies outside
             // the range for 1.5, so the centre is held at (2/3, 1/3).
             EXPECT_NEAR(t.back().zoom, 1.5, 0.02);
             EXPECT_NEAR(t.back().center.x(), 1.0 - third, 0.01);
             EXPECT_NEAR(t.back().center.y(), third, 0.01);
         }},
        {"a release does not zoom", std::vector<Step>{mouse(Kind::leftUp, 0.9, 0.1, 0.0)} + frames(0.0, 0.5),
         [](const Transforms& t) { EXPECT_DOUBLE_EQ(t.back().zoom, 1.0); }},
        {"the target returns to 1 on the first update more than 1 s after the press",
         std::vector<Step>{mouse(Kind::leftDown, 0.5, 0.5, 10.0), update(10.0), mouse(Kind::move, 0.51, 0.5, 10.3),
                           mouse(Kind::move, 0.52, 0.505, 10.6)}
             + frames(10.0 + 1.0 / 60.0, 11.0) + std::vector<Step>{update(11.0), update(11.0 + 1.0 / 60.0)},
         [](const Transforms& t) {
             // The last three transforms belong to the updates at 10 + 59/60, 11 and 11 + 1/60.
             // The second counts from the press at 10.0; the small moves at 10.3 and 10.6 do not
             // prolong it.
             const auto n = t.size();
             EXPECT_GT(t[n - 2].zoom, t[n - 3].zoom); // at exactly 1 s still aiming at 1.5
             EXPECT_LT(t[n - 1].zoom, t[n - 2].zoom); // past it, heading back to 1
         }},
        {"while zoomed a move farther than the dead zone re-aims the pan",
         std::vector<Step>{mouse(Kind::leftDown, 0.5, 0.5, 0.0)} + frames(0.0, 0.5)
             + std::vector<Step>{mouse(Kind::move, 0.53, 0.5, 0.5)} + frames(0.5, 1.4),
         [](const Transforms& t) { EXPECT_NEAR(t.back().center.x(), 0.53, 0.003); }},
        {"a move within the dead zone of the aim leaves the pan alone",
         std::vector<Step>{mouse(Kind::leftDown, 0.5, 0.5, 0.0)} + frames(0.0, 0.5)
             + std::vector<Step>{mouse(Kind::move, 0.516, 0.5, 0.5)} + frames(0.5, 0.9),
         [](const Transforms& t) { EXPECT_DOUBLE_EQ(t.back().center.x(), 0.5); }},
        {"moves of at most the threshold per sample are not a pan",
         std::vector<Step>{mouse(Kind::leftDown, 0.5, 0.5, 0.0), mouse(Kind::move, 0.51, 0.5, 0.1),
                           mouse(Kind::move, 0.52, 0.5, 0.2), mouse(Kind::move, 0.53, 0.5, 0.3)}
             + frames(0.0, 0.9),
         [](const Transforms& t) { EXPECT_DOUBLE_EQ(t.back().center.x(), 0.5); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.check(run(c.steps));
    }

    // Two step lists whose last transforms must agree: a right press zooms like a left one;
    // an update at the same uptime advances by 1/60 s; one 0.5 s later by only 1/30 s.
    struct Same {
        std::string name;
        std::vector<Step> a;
        std::vector<Step> b;
    };
    // The engine is reset at uptime 0, so update(0.0) has no time elapsed and update(0.5) has half
    // a second. Matching them with updates at 1/60 and 1/30 shows the step that was really taken.
    const std::vector<Same> same{
        {"right press zooms in like a left press",
         std::vector<Step>{mouse(Kind::rightDown, 0.8, 0.3, 0.0)} + frames(0.0, 0.7),
         std::vector<Step>{mouse(Kind::leftDown, 0.8, 0.3, 0.0)} + frames(0.0, 0.7)},
        {"an update at the previous uptime advances by 1/60 s",
         {mouse(Kind::leftDown, 0.7, 0.6, 0.0), update(0.0)},
         {mouse(Kind::leftDown, 0.7, 0.6, 0.0), update(1.0 / 60.0)}},
        {"an update 0.5 s later advances by only 1/30 s",
         {mouse(Kind::leftDown, 0.7, 0.6, 0.0), update(0.5)},
         {mouse(Kind::leftDown, 0.7, 0.6, 0.0), update(1.0 / 30.0)}},
    };
    for (const Same& c : same) {
        SCOPED_TRACE(c.name);
        const ZoomTransform a = run(c.a).back();
        const ZoomTransform b = run(c.b).back();
        EXPECT_DOUBLE_EQ(a.zoom, b.zoom);
        EXPECT_DOUBLE_EQ(a.center.x(), b.center.x());
        EXPECT_DOUBLE_EQ(a.center.y(), b.center.y());
        // Rules out two runs that agree only because neither of them zoomed.
        EXPECT_GT(a.zoom, 1.0);
    }
}

TEST(ZoomEngine, ResetPutsEverythingAtRest)
{
    ZoomEngine engine;
    engine.reset(0.0);
    engine.registerMouse(Kind::leftDown, {0.9, 0.9}, 0.0);
    // The 29 updates leave the engine zoomed in and panned. After the reset there is a single
    // update one frame later, too short a time to ease back, so exact rest values mean the state
    // was cleared and did not just decay.
    for (int i = 1; i < 30; ++i)
        engine.update(i / 60.0);
    engine.reset(5.0);
    const ZoomTransform t = engine.update(5.0 + 1.0 / 60.0);
    EXPECT_DOUBLE_EQ(t.zoom, 1.0);
    EXPECT_EQ(t.center, QPointF(0.5, 0.5));
}
