/*
 * Checks the desktop's displays and windows at two levels: the raw list from ScreenSource and the
 * narrower list that ScreenCaptureManager offers for recording. Each window test puts real windows
 * on the screen and looks them up by id through listed() for the raw level and offered() for the
 * filtered one. Comparing the two shows whether a window is absent from the platform's list or was
 * held back by the manager. The tests need a running window manager and a session whose first
 * monitor is 1920 by 1080 at the origin.
 */
#include "TestWindow.h"

#include "capture/ScreenCaptureManager.h"
#include "platform/ScreenLookup.h"
#include "platform/ScreenSource.h"

#include <QGuiApplication>
#include <QLocale>
#include <QScreen>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>

using namespace vantrel;
using vantrel::test::TestWindow;

namespace {

// A failed query and a missing id both give nullopt, so a test first asserts that a window is
// present before it relies on its absence.
std::optional<ScreenWindow> listed(quint32 id)
{
    auto content = ScreenSource::shareableContent();
    if (!content)
        return std::nullopt;
    for (const ScreenWindow& window : content->windows) {
        if (window.id == id)
            return window;
    }
    return std::nullopt;
}

// Searches the list after the manager's filtering, where a window carries just an id, a title and
// a program name. A window can be found by listed() and still be missing here.
std::optional<WindowInfo> offered(quint32 id)
{
    for (const WindowInfo& info : ScreenCaptureManager::availableWindows()) {
        if (info.id == id)
            return info;
    }
    return std::nullopt;
}

TestWindow::Options named(QString title, QByteArray wmClass, QRect geometry = QRect(300, 200, 320, 240))
{
    TestWindow::Options options;
    options.title = std::move(title);
    options.wmClass = std::move(wmClass);
    options.geometry = geometry;
    return options;
}

// Builds the property as two strings that each end in a NUL, the instance first and the class
// second: "probe" and "Probe" give 12 bytes. The NULs are appended one by one because a C string
// literal would be cut at the first of them. Two empty strings still give 2 bytes, so the property
// is set but blank.
QByteArray wmClass(const char* instance, const char* klass)
{
    QByteArray bytes(instance);
    bytes.append('\0');
    bytes.append(klass);
    bytes.append('\0');
    return bytes;
}

} // namespace

TEST(ScreenListingTest, DisplaysAreTheSessionsMonitor)
{
    auto displays = ScreenSource::displays();
    ASSERT_TRUE(displays) << displays.error().toStdString();
    ASSERT_FALSE(displays->empty());
    EXPECT_EQ(displays->front().bounds, QRect(0, 0, 1920, 1080));
    EXPECT_DOUBLE_EQ(ScreenCaptureManager::displayScale(displays->front()), 1.0);

    // Both lists must describe the same monitors in the same order, because the entries are
    // compared by position.
    const QList<DisplayInfo> infos = ScreenCaptureManager::availableDisplays();
    ASSERT_EQ(infos.size(), static_cast<qsizetype>(displays->size()));
    EXPECT_EQ(infos.front().id, displays->front().id);
    EXPECT_EQ(infos.front().width, 1920);
    EXPECT_EQ(infos.front().height, 1080);
    EXPECT_FALSE(infos.front().name.isEmpty());
    EXPECT_TRUE(infos.front().label().endsWith(QStringLiteral(" \u00B7 1920\u00D71080")));

    // The primary Qt screen maps back to the same display.
    EXPECT_EQ(ScreenLookup::displayID(QGuiApplication::primaryScreen()), displays->front().id);
    EXPECT_EQ(ScreenLookup::primaryHeight(), 1080.0);
}

TEST(ScreenListingTest, AWindowIsListedWithItsTitleProgramAndFrame)
{
    TestWindow window(named(QStringLiteral("Colour probe ✓"), wmClass("probe", "Probe")));
    ASSERT_TRUE(window.show());

    const auto info = listed(window.id());
    ASSERT_TRUE(info);
    EXPECT_EQ(info->title, QStringLiteral("Colour probe ✓"));
    EXPECT_EQ(info->appName, QStringLiteral("Probe"));
    EXPECT_TRUE(info->onScreen);
    EXPECT_FALSE(info->ownProcess);
    // The frame is the window manager's frame around the client area.
    EXPECT_EQ(info->frame, window.frameGeometry());
    // The decorated frame encloses the client area, whose size stays exactly what the test asked
    // for.
    EXPECT_TRUE(info->frame.contains(window.clientGeometry()));
    EXPECT_EQ(window.clientGeometry().size(), QSize(320, 240));

    // The lookup result is an optional, so this comparison also fails when the window isn't
    // offered at all.
    EXPECT_EQ(offered(window.id()),
              (WindowInfo{window.id(), QStringLiteral("Colour probe ✓"), QStringLiteral("Probe")}));
}

TEST(ScreenListingTest, TheApplicationsOwnWindowsAreNotOffered)
{
    QWidget widget;
    widget.setWindowTitle(QStringLiteral("Vantrel's own window"));
    widget.setGeometry(600, 300, 300, 200);
    widget.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget));
    const quint32 ownId = static_cast<quint32>(widget.winId());
    // The Qt window being exposed doesn't mean that the listing has it yet, so the test polls.
    // qWaitFor keeps Qt's events running in the meantime.
    ASSERT_TRUE(QTest::qWaitFor([&] { return listed(ownId).has_value(); }, 20000));
    EXPECT_TRUE(listed(ownId)->ownProcess);
    EXPECT_FALSE(offered(ownId));

    // A plain window that claims our process id is ours as well.
    TestWindow::Options options = named(QStringLiteral("Claims our pid"), wmClass("mine", "Mine"));
    // This window comes from a separate X connection and not from Qt, so the process id property
    // is what ties it to the test program.
    options.pid = static_cast<uint32_t>(getpid());
    TestWindow claimed(options);
    ASSERT_TRUE(claimed.show());
    ASSERT_TRUE(listed(claimed.id()));
    EXPECT_FALSE(offered(claimed.id()));

    // One with another process id is not.
    options.pid = static_cast<uint32_t>(getpid()) + 100000;
    options.title = QStringLiteral("Another pid");
    TestWindow other(options);
    ASSERT_TRUE(other.show());
    EXPECT_TRUE(offered(other.id()));
}

TEST(ScreenListingTest, WindowsWithoutProgramNameOrTooSmallAreNotOffered)
{
    // The empty array makes TestWindow leave the property out, while the next window has the
    // property with two blank strings. Both ways of lacking a program name must be filtered.
    TestWindow noClass(named(QStringLiteral("No WM_CLASS"), QByteArray()));
    TestWindow emptyClass(named(QStringLiteral("Empty WM_CLASS"), wmClass("", ""), QRect(350, 250, 320, 240)));
    TestWindow untitled(named(QString(), wmClass("untitled", "Untitled"), QRect(400, 300, 320, 240)));
    ASSERT_TRUE(noClass.show());
    ASSERT_TRUE(emptyClass.show());
    ASSERT_TRUE(untitled.show());
    EXPECT_FALSE(offered(noClass.id()));
    EXPECT_FALSE(offered(emptyClass.id()));
    // A missing title doesn't exclude a window; it is offered under a placeholder title.
    EXPECT_EQ(offered(untitled.id()),
              (WindowInfo{untitled.id(), QStringLiteral("(untitled)"), QStringLiteral("Untitled")}));

    // A frame must be wider and taller than 80: make the frame exactly 80, then 81, wide.
    TestWindow narrow(named(QStringLiteral("Narrow"), wmClass("narrow", "Narrow"), QRect(500, 400, 200, 200)));
    ASSERT_TRUE(narrow.show());
    // setGeometry() sizes the client area but the limit applies to the frame, so the decoration is
    // measured and subtracted. If it adds 2 pixels, a client width of 78 gives a frame of 80 and
    // 79 gives 81.
    const int decorationWidth = narrow.frameGeometry().width() - narrow.clientGeometry().width();
    const int decorationHeight = narrow.frameGeometry().height() - narrow.clientGeometry().height();
    ASSERT_TRUE(narrow.setGeometry(QRect(500, 400, 80 - decorationWidth, 200)));
    ASSERT_EQ(narrow.frameGeometry().width(), 80);
    EXPECT_FALSE(offered(narrow.id()));
    ASSERT_TRUE(narrow.setGeometry(QRect(500, 400, 81 - decorationWidth, 200)));
    ASSERT_EQ(narrow.frameGeometry().width(), 81);
    EXPECT_TRUE(offered(narrow.id()));
    // The width goes back to 200 so that the height alone is at the limit.
    ASSERT_TRUE(narrow.setGeometry(QRect(500, 400, 200, 80 - decorationHeight)));
    ASSERT_EQ(narrow.frameGeometry().height(), 80);
    EXPECT_FALSE(offered(narrow.id()));
}

TEST(ScreenListingTest, MinimisedAndClosedWindowsAreNotListed)
{
    TestWindow window(named(QStringLiteral("Soon hidden"), wmClass("hidden", "Hidden")));
    ASSERT_TRUE(window.show());
    ASSERT_TRUE(offered(window.id()));
    ASSERT_TRUE(window.minimise());
    EXPECT_FALSE(listed(window.id()));
    // With onScreenOnly off the minimised window is still reported, now marked as not on screen.
    // This shows that it was hidden and not lost.
    auto everything = ScreenSource::shareableContent({.excludeDesktopWindows = false, .onScreenOnly = false});
    ASSERT_TRUE(everything);
    EXPECT_TRUE(std::any_of(everything->windows.begin(), everything->windows.end(),
                            [&](const ScreenWindow& w) { return w.id == window.id() && !w.onScreen; }));
    // The id is copied first because destroy() resets the one held by the window.
    const quint32 id = window.id();
    window.destroy();
    EXPECT_FALSE(offered(id));
}

TEST(ScreenListingTest, WindowsAreSortedByProgramNameLocaleAwareAndStable)
{
    // A default-constructed QLocale takes the current default, so this keeps it for restoring
    // later. Fixing the locale makes the expected order independent of the machine.
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));

    TestWindow zed(named(QStringLiteral("z"), wmClass("zed", "Zed"), QRect(100, 100, 200, 150)));
    // The escaped bytes are the UTF-8 form of the capital E with an acute accent.
    TestWindow emile(named(QStringLiteral("e"), wmClass("emile", "\xC3\x89mile"), QRect(150, 150, 200, 150)));
    TestWindow upper(named(QStringLiteral("A1"), wmClass("alpha", "Alpha"), QRect(200, 200, 200, 150)));
    TestWindow beta(named(QStringLiteral("b"), wmClass("beta", "beta"), QRect(250, 250, 200, 150)));
    TestWindow lower(named(QStringLiteral("A2"), wmClass("alpha", "alpha"), QRect(300, 300, 200, 150)));
    // The order of showing matters: "Alpha" is mapped before "alpha", which puts "alpha" in front
    // and makes A2 come before A1 below.
    for (TestWindow* w : {&zed, &emile, &upper, &beta, &lower})
        ASSERT_TRUE(w->show());

    QStringList titles;
    for (const WindowInfo& info : ScreenCaptureManager::availableWindows()) {
        // Other windows in the session may be listed too, so just the five made here are
        // collected, in the order given.
        if (info.id == zed.id() || info.id == emile.id() || info.id == upper.id() || info.id == beta.id()
            || info.id == lower.id())
            titles << info.title;
    }
    QLocale::setDefault(previous);

    // "Alpha" and "alpha" compare equal and keep the platform's front-to-back order: the
    // window mapped last is in front. "Émile" sorts with E, not after Z.
    EXPECT_EQ(titles, (QStringList{"A2", "A1", "b", "e", "z"}));
}
