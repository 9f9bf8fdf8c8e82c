#include "platform/WindowStacking.h"

#include "ColourWindow.h"
#include "platform/x11/QtConnection.h"
#include "platform/x11/XcbReply.h"
#include "support/XSession.h"

#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

using namespace vantrel;
using namespace vantrel::test;

namespace {

// The root's children, bottom to top, as the server has them.
std::vector<WId> stackingOrder()
{
    xcb_connection_t* c = x11::qtConnection();
    x11::XcbReply<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(c, xcb_query_tree(c, x11::qtScreen(c)->root), nullptr));
    if (!tree)
        return {};
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    return std::vector<WId>(children, children + xcb_query_tree_children_length(tree.get()));
}

// The windows of `ours` as they lie in `order`, bottom to top, and whether they lie there one
// directly after another.
std::pair<std::vector<WId>, bool> ourOrder(const std::vector<WId>& order, const std::vector<WId>& ours)
{
    std::vector<WId> seen;
    std::vector<size_t> at;
    for (size_t i = 0; i < order.size(); ++i) {
        if (std::ranges::find(ours, order[i]) != ours.end()) {
            seen.push_back(order[i]);
            at.push_back(i);
        }
    }
    const bool adjacent = !at.empty() && at.back() - at.front() + 1 == at.size();
    return {seen, adjacent};
}

TEST(WindowStackingTest, StacksWindowsInTheOrderGiven)
{
    VANTREL_REQUIRE_X();
    if (!onX11())
        GTEST_SKIP() << "the suite runs on the xcb platform";
    // Four windows, shown in the order 0, 1, 2, 3 (so 3 is on top), plus one of someone
    // else's above them all.
    std::array<std::unique_ptr<ColourWindow>, 4> windows;
    std::vector<WId> ids;
    for (int i = 0; i < 4; ++i) {
        windows[size_t(i)] = std::make_unique<ColourWindow>(Qt::green, QRect(50 + 20 * i, 50, 100, 100));
        ASSERT_TRUE(windows[size_t(i)]->showExposed());
        ids.push_back(windows[size_t(i)]->winId());
    }
    ColourWindow other(Qt::gray, QRect(0, 0, 40, 40));
    ASSERT_TRUE(other.showExposed());

    struct Case {
        std::vector<int> bottomToTop;
    };
    const Case cases[] = {{{3, 2, 1, 0}}, {{0, 1, 2, 3}}, {{1, 3, 0, 2}}, {{2, 0}}};
    for (const Case& c : cases) {
        std::vector<WId> order;
        for (int i : c.bottomToTop)
            order.push_back(ids[size_t(i)]);
        SCOPED_TRACE(::testing::PrintToString(c.bottomToTop));
        ASSERT_TRUE(WindowStacking::stackInOrder(QList<WId>(order.begin(), order.end())));
        const auto [seen, adjacent] = ourOrder(stackingOrder(), order);
        EXPECT_EQ(seen, order);
        EXPECT_TRUE(adjacent);
    }

    // A window not made yet is left out; the rest keep their order.
    ASSERT_TRUE(WindowStacking::stackInOrder({ids[3], 0, ids[1], ids[2]}));
    EXPECT_EQ(ourOrder(stackingOrder(), {ids[3], ids[1], ids[2]}).first, (std::vector<WId>{ids[3], ids[1], ids[2]}));
}

TEST(WindowStackingTest, AWindowThatIsGoneIsRefused)
{
    VANTREL_REQUIRE_X();
    if (!onX11())
        GTEST_SKIP() << "the suite runs on the xcb platform";
    ColourWindow a(Qt::green, QRect(50, 50, 100, 100));
    ColourWindow b(Qt::green, QRect(80, 50, 100, 100));
    ASSERT_TRUE(a.showExposed());
    ASSERT_TRUE(b.showExposed());
    const WId gone = 0x7ffffff; // no window of the server
    EXPECT_FALSE(WindowStacking::stackInOrder({b.winId(), gone}));
    EXPECT_FALSE(WindowStacking::stackInOrder({gone, a.winId()}));
    // Nothing or one window is nothing to do.
    EXPECT_TRUE(WindowStacking::stackInOrder({}));
    EXPECT_TRUE(WindowStacking::stackInOrder({a.winId()}));
}

} // namespace
