/*
 * Drives the capturer against a scripted screen, so that grabs block or fail on demand while a
 * manual clock decides when time limits and settle waits run out. Resolution and synchronous
 * captures are called directly. The others go through captureWithFallback, whose callback fills an
 * Outcome while the test turns the event loop until it is there. Grabs and set-ups run on worker
 * threads and share the fake's lists with the test through its mutex, so a test first waits for a
 * recorded grab and only then advances the clock. A further group captures from a real X server
 * and skips itself on other platforms, and the last tests hold one set-up back to force the order
 * in which workers finish.
 */
#include "screenshots/ScreenshotCapturer.h"

#include "core/BackgroundWork.h"
#include "screenshots/CapturePreviewController.h"

#include "HelperWindows.h"
#include "support/LogCapture.h"
#include "support/ManualClock.h"
#include "support/XSession.h"

#include <QDir>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>

using namespace vantrel;

namespace {

// The scale the tests expect is pixel width over point width: 2000 pixels across bounds 1000 wide
// make display 2 a 2.0 display, and 1000 across 1000 make display 1 a 1.0 display.
ScreenDisplay display(quint32 id, QRect bounds, std::optional<int> pixelWidth = std::nullopt)
{
    ScreenDisplay d;
    d.id = id;
    d.bounds = bounds;
    if (pixelWidth)
        d.mode = ScreenDisplay::Mode{*pixelWidth, bounds.width()};
    return d;
}

ScreenWindow window(quint32 id, QRect frame)
{
    ScreenWindow w;
    w.id = id;
    w.frame = frame;
    w.onScreen = true;
    return w;
}

// Two displays side by side, 1000 × 800 each, the second with twice as many pixels.
ShareableContent twoDisplays()
{
    ShareableContent content;
    content.displays = {display(1, QRect(0, 0, 1000, 800), 1000), display(2, QRect(1000, 0, 1000, 800), 2000)};
    // The windows are one per case: 10 lies on display 1, 11 on display 2, 12 spans x 900 to 1100
    // and so crosses the border at 1000, 13 is 8 wide and just too small, 14 is 9 × 9 and just
    // large enough. The odd sizes 301 × 151 and 201 × 101 make rounding to even pixels visible.
    content.windows = {window(10, QRect(100, 100, 301, 151)), window(11, QRect(1100, 50, 201, 101)),
                       window(12, QRect(900, 100, 200, 100)), window(13, QRect(100, 100, 8, 100)),
                       window(14, QRect(100, 100, 9, 9))};
    return content;
}

// A screen whose grabs the test controls.
struct FakeScreen {
    // Read by the listing callback without the lock, so a test changes it before it starts a
    // capture.
    ShareableContent content = twoDisplays();
    // Guards what a running grab and the test thread both touch: the two request lists, the count
    // of running grabs and the lifting of blockGrabs.
    std::mutex lock;
    // Serves two waits, grabs held by blockGrabs and the destructor waiting for activeGrabs to
    // reach 0, which is why it is signalled with notify_all.
    std::condition_variable released;
    bool blockGrabs = false;
    bool failWindowGrabs = false;
    bool failAreaGrabs = false;
    std::vector<GrabRequest> requests;
    std::vector<std::optional<GrabRequest>> prepared; // what prepareGrab was given
    int activeGrabs = 0;                              // grabs still running on the capturer's worker threads

    // A grab that timed out still runs on its worker thread after the capturer has given up on
    // it: the fake lets it go and waits for it, so that it never outlives the fake.
    ~FakeScreen()
    {
        // Must come before the wait, since a grab still held by blockGrabs would never count
        // itself out, and before the guard, since release() takes the same non-recursive mutex.
        release();
        std::unique_lock guard(lock);
        released.wait(guard, [this] { return activeGrabs == 0; });
    }

    // The content, grab and prepareGrab callbacks keep a pointer to this fake, so it has to
    // outlive whatever holds the Screen. The tests declare the fake before the capturer for that
    // reason.
    ScreenshotCapturer::Screen screen()
    {
        ScreenshotCapturer::Screen s;
        s.content = [this] { return std::expected<ShareableContent, QString>(content); };
        s.grab = [this](const GrabRequest& request) -> std::expected<QImage, QString> {
            std::unique_lock guard(lock);
            // Recorded before the wait, so grabCount() tells a test that a grab has begun even
            // while it is held. The wait gives up the lock, so the count can be read meanwhile.
            requests.push_back(request);
            ++activeGrabs;
            // Counts the grab out on each way out of the lambda, errors included. It is declared
            // after the guard and so destroyed before it: the count changes and the signal goes
            // out with the lock still held, and the waiting destructor cannot go on to destroy the
            // condition variable before notify_all has returned.
            struct Done {
                FakeScreen& fake;
                ~Done()
                {
                    --fake.activeGrabs;
                    fake.released.notify_all();
                }
            } done{*this};
            released.wait(guard, [this] { return !blockGrabs; });
            // Checked after the wait, so a held grab can still fail once released. The two failure
            // switches are separate so that a window grab can fail while the area grab that
            // replaces it succeeds.
            if (request.kind == GrabRequest::Kind::window && failWindowGrabs)
                return std::unexpected(QStringLiteral("window went away"));
            if (request.kind == GrabRequest::Kind::area && failAreaGrabs)
                return std::unexpected(QStringLiteral("area failed"));
            // The picture has exactly the size asked for, so the size of a result shows what the
            // capturer requested.
            QImage image(request.outputSize, QImage::Format_RGB32);
            image.fill(Qt::white);
            return image;
        };
        s.cursor = [] {
            CursorImage cursor;
            cursor.image = QImage(4, 4, QImage::Format_ARGB32_Premultiplied);
            cursor.image.fill(Qt::black);
            cursor.hotSpot = QPoint(1, 1);
            return std::optional<CursorImage>(cursor);
        };
        s.pointer = [] { return std::optional<QPoint>(QPoint(111, 121)); };
        // An empty request is recorded too: it marks the capturer letting go of a prepared grab.
        // The last entry therefore tells whether a grab is still ready.
        s.prepareGrab = [this](const std::optional<GrabRequest>& request) {
            std::lock_guard guard(lock);
            prepared.push_back(request);
        };
        return s;
    }
    // Lets the held grabs go and leaves the switch off, so later grabs pass until a test sets
    // blockGrabs again.
    void release()
    {
        {
            std::lock_guard guard(lock);
            blockGrabs = false;
        }
        released.notify_all();
    }
    // Counts grabs that have started, whether they are held, failed or finished.
    std::size_t grabCount()
    {
        std::lock_guard guard(lock);
        return requests.size();
    }
};

// Tells "no answer yet" from "answered with an error": result is empty until the callback runs,
// and then holds an expected that may itself carry an error. Assigning {} makes it ready for a
// second capture; without that, done() would still be true from the first.
struct Outcome {
    std::optional<ScreenshotCapturer::Result> result;
    bool done() const { return result.has_value(); }
};

} // namespace

TEST(ScreenshotCapturer, WindowGeometryNeedsMoreThanEightPoints)
{
    const QRectF displayBounds(1000, 0, 1000, 800);
    struct Case {
        QRectF frame;
        double scale;
        std::optional<WindowSnapshotGeometry> expected;
    };
    // The source rectangle is relative to the display: x 1100 on a display starting at 1000
    // becomes 100. Its size times the scale is rounded down to even, so 201 × 101 gives 402 × 202
    // at 2.0 but 200 × 100 at 1.0. The frame from 900 to 1100 keeps just the 100 points right of
    // 1000. A side of 8 is refused, while a side of 9 passes and yields 8 pixels.
    const Case cases[] = {
        {{1100, 50, 201, 101}, 2.0, WindowSnapshotGeometry{{100, 50, 201, 101}, {402, 202}}},
        {{1100, 50, 201, 101}, 1.0, WindowSnapshotGeometry{{100, 50, 201, 101}, {200, 100}}},
        {{900, 100, 200, 100}, 1.0, WindowSnapshotGeometry{{0, 100, 100, 100}, {100, 100}}}, // clipped
        {{1100, 50, 8, 100}, 1.0, std::nullopt},
        {{1100, 50, 100, 8}, 1.0, std::nullopt},
        {{1100, 50, 9, 9}, 1.0, WindowSnapshotGeometry{{100, 50, 9, 9}, {8, 8}}},
        {{0, 0, 100, 100}, 1.0, std::nullopt}, // not on this display
    };
    for (const Case& c : cases)
        EXPECT_EQ(ScreenshotCapturer::windowSnapshotGeometry(c.frame, displayBounds, c.scale), c.expected)
            << c.frame.x() << "," << c.frame.width() << "x" << c.frame.height();
}

TEST(ScreenshotCapturer, ResolvesWindowsAgainstTheirDisplay)
{
    const ShareableContent content = twoDisplays();

    auto onSecond = ScreenshotCapturer::resolveWindowSnapshot(11, content);
    ASSERT_TRUE(onSecond);
    EXPECT_EQ(onSecond->scale, 2.0);
    EXPECT_EQ(onSecond->pixelSize, QSizeF(402, 202));
    EXPECT_EQ(onSecond->sourceRect, QRectF(100, 50, 201, 101));
    EXPECT_EQ(onSecond->bounds, QRectF(1100, 50, 201, 101));
    EXPECT_EQ(onSecond->filter.kind, ScreenCaptureManager::Filter::Kind::window);
    EXPECT_EQ(onSecond->filter.id, 11u);

    // Straddling two displays: the window on its own, through the shared resolution.
    auto straddling = ScreenshotCapturer::resolveWindowSnapshot(12, content);
    ASSERT_TRUE(straddling);
    EXPECT_FALSE(straddling->sourceRect);
    EXPECT_EQ(straddling->bounds, QRectF(900, 100, 200, 100));
    EXPECT_EQ(straddling->pixelSize, QSizeF(200, 100));

    // A display whose mode cannot be read counts as twice as many pixels as points.
    ShareableContent noMode = content;
    // With its mode, display 1 has a scale of 1000 / 1000 = 1.0, so the 2.0 expected for window 10
    // can only come from the missing mode.
    noMode.displays[0].mode.reset();
    EXPECT_EQ(ScreenshotCapturer::resolveWindowSnapshot(10, noMode)->scale, 2.0);

    EXPECT_EQ(ScreenshotCapturer::resolveWindowSnapshot(13, content).error(), CaptureError::invalidRegion);
    EXPECT_TRUE(ScreenshotCapturer::resolveWindowSnapshot(14, content));
    EXPECT_EQ(ScreenshotCapturer::resolveWindowSnapshot(99, content).error(), CaptureError::windowNotFound);
}

TEST(ScreenshotCapturer, DrawsThePointerOnlyWhenAsked)
{
    FakeScreen fake;
    const auto screen = fake.screen();
    const CaptureTarget region = CaptureTarget::region(QRectF(100, 100, 301, 151));

    // captureNow returns its result directly, so no clock, callback or event loop is involved
    // here.
    auto without = ScreenshotCapturer::captureNow(screen, region, false);
    auto with = ScreenshotCapturer::captureNow(screen, region, true);
    ASSERT_TRUE(without && with);
    EXPECT_EQ(without->size(), QSize(300, 150));
    EXPECT_EQ(with->size(), QSize(300, 150));
    // The pointer at (111, 121) with its hot spot at (1, 1): the cursor's top-left corner
    // lands at (10, 20) in the image.
    EXPECT_EQ(without->pixelColor(10, 20), QColor(Qt::white));
    // The 4 × 4 cursor covers x 10 to 13 and y 20 to 23: (10, 20) and (13, 23) are its opposite
    // corners, and (14, 24) is the first pixel diagonally outside it.
    EXPECT_EQ(with->pixelColor(10, 20), QColor(Qt::black));
    EXPECT_EQ(with->pixelColor(13, 23), QColor(Qt::black));
    EXPECT_EQ(with->pixelColor(14, 24), QColor(Qt::white));
}

// Errors come in two forms. A target that cannot be resolved gives a CaptureError with a text of
// its own; a failed grab or listing passes on the screen's message, and capture() is then empty.
TEST(ScreenshotCapturer, ReportsResolutionAndServiceErrors)
{
    FakeScreen fake;
    auto screen = fake.screen();
    auto missing = ScreenshotCapturer::captureNow(screen, CaptureTarget::window(99), false);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), ScreenshotCaptureError(CaptureError::windowNotFound));
    EXPECT_EQ(missing.error().localizedDescription(), "No window available to record.");

    fake.failWindowGrabs = true;
    auto failed = ScreenshotCapturer::captureNow(screen, CaptureTarget::window(10), false);
    ASSERT_FALSE(failed);
    EXPECT_FALSE(failed.error().capture());
    EXPECT_EQ(failed.error().localizedDescription(), "window went away");

    screen.content = [] { return std::expected<ShareableContent, QString>(std::unexpected(QStringLiteral("no X"))); };
    EXPECT_EQ(ScreenshotCapturer::captureNow(screen, CaptureTarget::display(), false).error().description(), "no X");
}

TEST(ScreenshotCapturer, TimesOutAfterSixSeconds)
{
    test::ManualClock clock;
    FakeScreen fake;
    fake.blockGrabs = true;
    ScreenshotCapturer capturer(fake.screen(), clock);
    Outcome outcome;
    capturer.captureWithFallback(CaptureTarget::display(), false, std::nullopt,
                                 [&](ScreenshotCapturer::Result r) { outcome.result = std::move(r); });
    // Waits until a worker is inside the grab, so the limit is tested on a grab that is stuck and
    // not on one that has yet to begin.
    ASSERT_TRUE(test::waitUntil([&] { return fake.grabCount() == 1; }));
    clock.advance(5.9);
    // Gives an answer that came too early the chance to be delivered. Without it the next check
    // would pass even if the capture had already given up.
    QCoreApplication::processEvents();
    EXPECT_FALSE(outcome.done());
    clock.advance(0.1);
    ASSERT_TRUE(test::waitUntil([&] { return outcome.done(); }));
    ASSERT_FALSE(*outcome.result);
    EXPECT_EQ(outcome.result->error(), ScreenshotCaptureError(CaptureError::timeout));
    fake.release();
}

TEST(ScreenshotCapturer, AFailedWindowIsCapturedOnceMoreAsItsFrame)
{
    test::LogCapture log("app.vantrel.screenshot");
    test::ManualClock clock;
    FakeScreen fake;
    fake.failWindowGrabs = true;
    ScreenshotCapturer capturer(fake.screen(), clock);
    Outcome outcome;
    capturer.captureWithFallback(CaptureTarget::window(10), false, QRectF(100, 100, 301, 151),
                                 [&](ScreenshotCapturer::Result r) { outcome.result = std::move(r); });
    ASSERT_TRUE(test::waitUntil([&] { return outcome.done(); }));
    ASSERT_TRUE(*outcome.result);
    EXPECT_EQ((*outcome.result)->size(), QSize(300, 150));
    // One grab for the window and one for its frame: the fallback is tried once, and its success
    // replaces the first error.
    ASSERT_EQ(fake.grabCount(), 2u);
    EXPECT_EQ(fake.requests[1].kind, GrabRequest::Kind::area);
    EXPECT_EQ(fake.requests[1].area, QRect(100, 100, 300, 150)); // the even part of the frame
    // Compared word for word. The first line carries the cause and the frame as it was passed in,
    // the second the size of the picture after rounding to even.
    EXPECT_EQ(log.lines(), QStringList({"target chính lỗi: window went away → fallback vùng (100, 100, 301, 151)",
                                        "fallback vùng OK 300x150"}));
}

TEST(ScreenshotCapturer, TheFallbackHasItsOwnFourSecondLimitAndReportsItsError)
{
    test::LogCapture log("app.vantrel.screenshot");
    test::ManualClock clock;
    FakeScreen fake;
    // With no window 10 in the listing, the target fails while it is being resolved and never
    // reaches a grab, so the first grab counted below belongs to the fallback.
    fake.content.windows.clear(); // the window closed since it was picked
    ScreenshotCapturer capturer(fake.screen(), clock);
    fake.blockGrabs = true;
    Outcome outcome;
    capturer.captureWithFallback(CaptureTarget::window(10), false, QRectF(100, 100, 301, 151),
                                 [&](ScreenshotCapturer::Result r) { outcome.result = std::move(r); });
    ASSERT_TRUE(test::waitUntil([&] { return fake.grabCount() == 1; })); // the fallback's grab
    // The grab runs on a worker thread; the fallback's limit runs on the clock.
    ASSERT_TRUE(test::waitUntil([&] { return clock.pendingTimers() >= 1; }));
    // 3.9 s and then 0.1 s more make 4 s in all, well short of the six seconds a first attempt
    // gets, so the timeout below can only come from the fallback's own limit.
    clock.advance(3.9);
    QCoreApplication::processEvents();
    EXPECT_FALSE(outcome.done());
    clock.advance(0.1);
    ASSERT_TRUE(test::waitUntil([&] { return outcome.done(); }));
    // The caller gets the fallback's error, not the windowNotFound that led to it; that one
    // appears just in the log.
    EXPECT_EQ(outcome.result->error(), ScreenshotCaptureError(CaptureError::timeout));
    EXPECT_EQ(log.lines(), QStringList({"target chính lỗi: windowNotFound → fallback vùng (100, 100, 301, 151)",
                                        "fallback vùng lỗi: timeout"}));
    fake.release();
}

// Without a fallback rectangle the first error is the final answer, and the single grab counted at
// the end shows that nothing was tried again.
TEST(ScreenshotCapturer, ARegionThatFailsIsNotRetried)
{
    test::ManualClock clock;
    FakeScreen fake;
    fake.failAreaGrabs = true;
    ScreenshotCapturer capturer(fake.screen(), clock);
    Outcome outcome;
    capturer.captureWithFallback(CaptureTarget::region(QRectF(0, 0, 50, 50)), false, std::nullopt,
                                 [&](ScreenshotCapturer::Result r) { outcome.result = std::move(r); });
    ASSERT_TRUE(test::waitUntil([&] { return outcome.done(); }));
    EXPECT_EQ(outcome.result->error().localizedDescription(), "area failed");
    EXPECT_EQ(fake.grabCount(), 1u);
}

TEST(ScreenshotCapturer, HidesOurWindowsForTheGrabAndShowsThemAgain)
{
    test::ManualClock clock;
    FakeScreen fake;
    ScreenshotCapturer capturer(fake.screen(), clock);
    QWidget card, closed;
    card.setGeometry(10, 10, 100, 60);
    card.show();
    capturer.setOwnWindowsProvider([&] { return QList<QWidget*>{&card, &closed}; });
    Outcome outcome;
    capturer.captureWithFallback(CaptureTarget::display(), false, std::nullopt,
                                 [&](ScreenshotCapturer::Result r) { outcome.result = std::move(r); });
    // The card is hidden inside the call itself, before the event loop turns, which gives the
    // windows below the whole settle time to repaint.
    EXPECT_FALSE(card.isVisible());
    QCoreApplication::processEvents();
    EXPECT_EQ(fake.grabCount(), 0u); // waiting for the windows below to repaint
    clock.advance(ScreenshotCapturer::defaultSettleSec);
    ASSERT_TRUE(test::waitUntil([&] { return outcome.done(); }));
    EXPECT_EQ(fake.grabCount(), 1u);
    EXPECT_TRUE(card.isVisible());
    EXPECT_FALSE(closed.isVisible()); // only what was shown comes back

    // Nothing to hide: no wait.
    card.hide();
    outcome = {};
    capturer.captureWithFallback(CaptureTarget::display(), false, std::nullopt,
                                 [&](ScreenshotCapturer::Result r) { outcome.result = std::move(r); });
    // The clock is not advanced in this half, so a capture that still waited for the settle time
    // would never finish.
    ASSERT_TRUE(test::waitUntil([&] { return outcome.done(); }));
    EXPECT_EQ(fake.grabCount(), 2u);
}

TEST(ScreenshotCapturer, WindowsWithdrawnAheadWaitOnlyForWhatIsLeftOfTheSettleTime)
{
    test::ManualClock clock;
    FakeScreen fake;
    ScreenshotCapturer capturer(fake.screen(), clock);
    QWidget card;
    card.setGeometry(10, 10, 100, 60);
    card.show();
    capturer.setOwnWindowsProvider([&] { return QList<QWidget*>{&card}; });

    capturer.withdrawOwnWindows();
    EXPECT_FALSE(card.isVisible());
    // The steps below, 0.04 + 0.06 = 0.10 s and then 0.125 s, lie on either side of 0.12 s.
    // Another settle time would need other steps, so it stops the build here.
    static_assert(ScreenshotCapturer::defaultSettleSec == 0.12);
    clock.advance(0.04);
    Outcome outcome;
    capturer.captureWithFallback(CaptureTarget::display(), false, std::nullopt,
                                 [&](ScreenshotCapturer::Result r) { outcome.result = std::move(r); });
    QCoreApplication::processEvents();
    clock.advance(0.06);
    QCoreApplication::processEvents();
    EXPECT_EQ(fake.grabCount(), 0u); // 0.10 s since the windows went: the settle time still runs
    clock.advance(0.025);            // 0.125 s since they went, though only 0.085 s since the capture began
    ASSERT_TRUE(test::waitUntil([&] { return outcome.done(); }));
    EXPECT_EQ(fake.grabCount(), 1u);
    EXPECT_TRUE(card.isVisible()); // the capture gives the withdrawn window back

    // Withdrawn long enough before: no wait at all, and still back afterwards.
    capturer.withdrawOwnWindows();
    // Well past the settle time, and the clock stands still from here on: the capture can only
    // finish if it adds no wait of its own.
    clock.advance(1.0);
    outcome = {};
    capturer.captureWithFallback(CaptureTarget::display(), false, std::nullopt,
                                 [&](ScreenshotCapturer::Result r) { outcome.result = std::move(r); });
    ASSERT_TRUE(test::waitUntil([&] { return outcome.done(); }));
    EXPECT_EQ(fake.grabCount(), 2u);
    EXPECT_TRUE(card.isVisible());
}

TEST(ScreenshotCapturer, WithdrawnWindowsComeBackWhenNoCaptureFollows)
{
    test::ManualClock clock;
    FakeScreen fake;
    QWidget card, closed;
    card.setGeometry(10, 10, 100, 60);
    card.show();
    {
        // Lives in an inner block so that its destructor runs while the widgets still exist. The
        // second withdrawal is never undone by a call, so the card can only come back through that
        // destructor.
        ScreenshotCapturer capturer(fake.screen(), clock);
        capturer.setOwnWindowsProvider([&] { return QList<QWidget*>{&card, &closed}; });
        capturer.withdrawOwnWindows();
        EXPECT_FALSE(card.isVisible());
        capturer.showWithdrawnWindows();
        EXPECT_TRUE(card.isVisible());
        EXPECT_FALSE(closed.isVisible()); // only what was shown comes back

        capturer.withdrawOwnWindows();
        EXPECT_FALSE(card.isVisible());
    } // nor does a capturer that goes away keep them hidden
    EXPECT_TRUE(card.isVisible());
    EXPECT_EQ(fake.grabCount(), 0u);
}

// A preview card whose time runs out while the grab has the cards withdrawn is gone for good:
// the end of the grab does not bring back the empty panel (a blank block in the corner). A
// card that is still there comes back with its panel.
TEST(ScreenshotCapturer, APanelItsOwnerClosedDuringTheGrabStaysClosed)
{
    test::ManualClock clock;
    FakeScreen fake;
    // Shares the clock with the capturer, so one advance moves both the card's remaining time and
    // the capture's waits.
    CapturePreviewController preview([] { return QDir::tempPath(); }, clock);
    ScreenshotCapturer capturer(fake.screen(), clock);
    // Offers the panel just while it is on screen. The pointer is checked first because there may
    // be no panel yet.
    capturer.setOwnWindowsProvider([&] {
        return preview.panel() && preview.panel()->isVisible() ? QList<QWidget*>{preview.panel()} : QList<QWidget*>{};
    });
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);

    struct Case {
        const char* name;
        double cardAgeAtCapture; // seconds since the card appeared when the capture begins
        bool panelAfter;
    } cases[] = {
        {"the card's time runs out during the grab", 8.0, false},
        {"the card outlives the grab", 0.0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        preview.show(image, QStringLiteral("/tmp/shot.png"));
        ASSERT_TRUE(preview.isPanelVisible());
        clock.advance(c.cardAgeAtCapture);

        // Set anew for each case, because release() at the end of the previous one lifted it.
        fake.blockGrabs = true;
        Outcome outcome;
        capturer.captureWithFallback(CaptureTarget::display(), false, std::nullopt,
                                     [&](ScreenshotCapturer::Result r) { outcome.result = std::move(r); });
        EXPECT_FALSE(preview.isPanelVisible());
        clock.advance(ScreenshotCapturer::defaultSettleSec);
        ASSERT_TRUE(test::waitUntil([&] { return fake.grabCount() > 0; }));
        // At this point the card is 8.0 + 0.12 + 1.5 = 9.62 s old in the first case and 1.62 s old
        // in the second. The card's display time has to fall between the two for the cases to
        // differ, and the grab is still held when it runs out.
        clock.advance(1.5); // still within the capture's time limit
        EXPECT_EQ(preview.items().isEmpty(), !c.panelAfter);
        fake.release();
        ASSERT_TRUE(test::waitUntil([&] { return outcome.done(); }));
        ASSERT_TRUE(*outcome.result);
        EXPECT_EQ(preview.isPanelVisible(), c.panelAfter);

        // Clear for the next case: every card gone, the panel with them.
        clock.advance(CapturePreviewController::autoDismissSec);
        ASSERT_TRUE(preview.items().isEmpty());
        ASSERT_FALSE(preview.isPanelVisible());
        // The next case waits for grabCount() > 0 to know that its grab has begun; a request left
        // over from this one would satisfy that at once.
        fake.requests.clear();
    }
}

// --- On the real X server ---

namespace {

// xcb is the name of Qt's X11 platform plugin. Under another one, such as offscreen, there is no X
// server to capture from.
bool onX11()
{
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

// Captures with the capturer's default screen and clock, so the waits here take real time, up to
// 10 s. If no answer comes, the expectation fails and a timeout error is returned in its place, so
// callers never read an empty result.
ScreenshotCapturer::Result captureReal(const CaptureTarget& target, bool showsCursor)
{
    ScreenshotCapturer capturer;
    Outcome outcome;
    capturer.captureWithFallback(target, showsCursor, std::nullopt,
                                 [&](ScreenshotCapturer::Result r) { outcome.result = std::move(r); });
    EXPECT_TRUE(test::waitUntil([&] { return outcome.done(); }, 10000));
    return outcome.result.value_or(std::unexpected(ScreenshotCaptureError(CaptureError::timeout)));
}

// Compares red, green and blue exactly and masks out the top byte, so an alpha value or unused
// bits cannot make equal colours differ.
int countPixels(const QImage& image, QRgb rgb)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += (image.pixel(x, y) & 0xffffff) == (rgb & 0xffffff);
    return n;
}

} // namespace

TEST(ScreenshotCapturerOnX, AWindowComesWithItsFrameAndNothingOfTheWindowCoveringIt)
{
    if (!onX11())
        GTEST_SKIP() << "needs an X server";
    test::HelperWindows helper;
    ASSERT_TRUE(helper.start({{QRect(200, 200, 300, 200), QColor(0, 255, 0), "covered"},
                              {QRect(350, 300, 300, 200), QColor(255, 0, 0), "covering"}}));
    const quint32 covered = helper.ids()[0];
    auto content = ScreenSource::shareableContent();
    ASSERT_TRUE(content);
    auto it = std::find_if(content->windows.begin(), content->windows.end(),
                           [&](const ScreenWindow& w) { return w.id == covered; });
    ASSERT_NE(it, content->windows.end());
    const QRect frame = it->frame;
    EXPECT_TRUE(frame.contains(QRect(200, 200, 300, 200)));

    auto image = captureReal(CaptureTarget::window(covered), false);
    ASSERT_TRUE(image) << image.error().description().toStdString();
    EXPECT_EQ(image->width(), static_cast<int>(ScreenCaptureManager::even(frame.width())));
    EXPECT_EQ(image->height(), static_cast<int>(ScreenCaptureManager::even(frame.height())));
    // The client area sits inside the frame; where the red window covers it on screen the
    // capture still shows green.
    const QPoint client = QPoint(200, 200) - frame.topLeft();
    EXPECT_EQ(image->pixel(client + QPoint(10, 10)) & 0xffffff, 0x00ff00u);
    // This point is (450, 350) on the screen, inside the overlap of the two windows, which runs
    // from x 350 to 500 and y 300 to 400. A picture cut from the screen would be red here.
    EXPECT_EQ(image->pixel(client + QPoint(250, 150)) & 0xffffff, 0x00ff00u);
    EXPECT_EQ(countPixels(*image, qRgb(255, 0, 0)), 0);
    // The client area has 300 × 200 = 60000 pixels. Asking for more than 290 × 190 = 55100 leaves
    // a narrow margin at the edges, yet fails if the overlap of 150 × 100 were lost.
    EXPECT_GT(countPixels(*image, qRgb(0, 255, 0)), 290 * 190);
}

TEST(ScreenshotCapturerOnX, RegionsAndDisplaysHaveEvenPixelSizes)
{
    if (!onX11())
        GTEST_SKIP() << "needs an X server";
    auto region = captureReal(CaptureTarget::region(QRectF(100, 100, 301, 151)), false);
    ASSERT_TRUE(region) << region.error().description().toStdString();
    EXPECT_EQ(region->size(), QSize(300, 150));

    auto displays = ScreenSource::displays();
    ASSERT_TRUE(displays && !displays->empty());
    auto whole = captureReal(CaptureTarget::display(displays->front().id), false);
    ASSERT_TRUE(whole);
    // Compared with the bounds as they are, which presumes a display with even sides and one pixel
    // per point.
    EXPECT_EQ(whole->size(), displays->front().bounds.size());

    EXPECT_EQ(captureReal(CaptureTarget::region(QRectF(10, 10, 8, 100)), false).error(),
              ScreenshotCaptureError(CaptureError::invalidRegion));
}

TEST(ScreenshotCapturerOnX, ThePointerAppearsOnlyWhenAsked)
{
    if (!onX11())
        GTEST_SKIP() << "needs an X server";
    test::HelperWindows helper;
    ASSERT_TRUE(helper.start({{QRect(600, 300, 300, 300), QColor(0, 0, 255), "plain"}}));
    ASSERT_TRUE(test::xdotool({"mousemove", "--sync", "750", "450"}));
    CursorSource cursor;
    // Without a cursor image the two captures could not differ, so the test would have nothing to
    // show.
    if (!cursor.current())
        GTEST_SKIP() << "no XFixes cursor image";
    // Lies wholly inside the blue window, which spans x 600 to 900 and y 300 to 600, with the
    // pointer at its centre. Without the pointer all 10000 pixels must therefore be blue; with it
    // the test asks just for fewer, since the cursor's shape depends on the session.
    const QRectF area(700, 400, 100, 100);
    auto without = captureReal(CaptureTarget::region(area), false);
    auto with = captureReal(CaptureTarget::region(area), true);
    ASSERT_TRUE(without && with);
    EXPECT_EQ(countPixels(*without, qRgb(0, 0, 255)), 100 * 100);
    EXPECT_LT(countPixels(*with, qRgb(0, 0, 255)), 100 * 100);
}

// The grab set up during the full-screen wait is the one the capture then asks for: the
// second display at its own pixel size.
TEST(ScreenshotCapturer, AGrabIsPreparedForTheRequestTheCaptureMakes)
{
    test::ManualClock clock;
    FakeScreen fake;
    ScreenshotCapturer capturer(fake.screen(), clock);
    capturer.prepareGrab(CaptureTarget::display(2));
    // The set-up runs on a worker thread. Waiting for its record makes sure it came before the
    // capture, so the two requests can be compared.
    ASSERT_TRUE(test::waitUntil([&] {
        std::lock_guard guard(fake.lock);
        return fake.prepared.size() == 1;
    }));

    Outcome outcome;
    capturer.captureWithFallback(CaptureTarget::display(2), false, std::nullopt,
                                 [&](ScreenshotCapturer::Result r) { outcome.result = std::move(r); });
    ASSERT_TRUE(test::waitUntil([&] { return outcome.done(); }));
    ASSERT_TRUE(*outcome.result);
    // Declared last and so released first: the fake's destructor takes this lock and would hang if
    // it were still held.
    std::lock_guard guard(fake.lock);
    ASSERT_EQ(fake.requests.size(), 1u);
    ASSERT_TRUE(fake.prepared[0]);
    EXPECT_EQ(*fake.prepared[0], fake.requests[0]);
    EXPECT_EQ(fake.requests[0].area, QRect(1000, 0, 1000, 800));
    // 1000 × 800 points at 2000 / 1000 = 2 pixels per point.
    EXPECT_EQ(fake.requests[0].outputSize, QSize(2000, 1600));
}

// Holds the first listing of the screen (the set-up's) until opened; the later ones pass.
struct FirstListingHeld {
    std::mutex lock;
    std::condition_variable opened;
    bool open = false;
    bool waiting = false;
    std::atomic<bool> first{true};

    void holdIn(ScreenshotCapturer::Screen& screen, FakeScreen& fake)
    {
        screen.content = [this, &fake] {
            // exchange hands the old value true to exactly one caller, even when two workers list
            // the screen at the same moment. Later listings skip the wait.
            if (first.exchange(false)) {
                std::unique_lock guard(lock);
                // Set once this listing has claimed the hold, so when isWaiting() is true no other
                // listing can be the one held.
                waiting = true;
                opened.wait(guard, [this] { return open; });
            }
            return std::expected<ShareableContent, QString>(fake.content);
        };
    }
    bool isWaiting()
    {
        std::lock_guard guard(lock);
        return waiting;
    }
    // The gate stays open from here on, so a second call, as when TearDown follows a test that
    // already released, changes nothing.
    void release()
    {
        {
            std::lock_guard guard(lock);
            open = true;
        }
        opened.notify_all();
    }
};

// A capturer whose first grab set-up is asked for and held in its listing of the screen.
class HeldGrabSetUp : public ::testing::Test {
protected:
    void SetUp() override
    {
        ScreenshotCapturer::Screen screen = fake.screen();
        held.holdIn(screen, fake);
        capturer = std::make_unique<ScreenshotCapturer>(screen, clock);
        capturer->prepareGrab(CaptureTarget::display(2));
        // Without this wait the listing of the test's own capture could come first and be held in
        // place of the set-up's.
        ASSERT_TRUE(test::waitUntil([&] { return held.isWaiting(); }));
    }
    // The held set-up ends before what it reads goes, whatever the test asserted.
    void TearDown() override
    {
        held.release();
        EXPECT_TRUE(BackgroundPool::timed().waitForDone(10000));
    }

    test::ManualClock clock;
    FakeScreen fake;
    FirstListingHeld held;
    std::unique_ptr<ScreenshotCapturer> capturer;
};

// A set-up that ends only after its capture is over (a busy worker) must not keep the
// picture's memory it made until some later capture: it lets go of it.
TEST_F(HeldGrabSetUp, ASetUpEndingAfterItsCaptureLetsGoOfWhatItMade)
{
    Outcome outcome;
    // Can finish although the set-up is stuck, because just the first listing is held and this
    // capture makes a later one.
    capturer->captureWithFallback(CaptureTarget::display(2), false, std::nullopt,
                                  [&](ScreenshotCapturer::Result r) { outcome.result = std::move(r); });
    ASSERT_TRUE(test::waitUntil([&] { return outcome.done(); }));
    ASSERT_TRUE(*outcome.result);

    held.release();
    // The late set-up hands its grab over, then takes it back at once.
    ASSERT_TRUE(test::waitUntil([&] {
        // The hand-over is awaited first, for two reasons: an empty entry counts as letting go
        // only once there was something to let go of, and back() below needs a list that is not
        // empty.
        std::lock_guard guard(fake.lock);
        return std::ranges::any_of(fake.prepared, [](const auto& r) { return r.has_value(); });
    }));
    ASSERT_TRUE(test::waitUntil([&] {
        std::lock_guard guard(fake.lock);
        return !fake.prepared.back().has_value();
    }));
}

// Two triggers in a row: the first set-up ending after the second must leave a grab ready
// for the capture still to come.
TEST_F(HeldGrabSetUp, AnEarlierSetUpEndingLateLeavesTheLaterOnesGrab)
{
    // This set-up passes the gate and records its grab while the first is still held, so exactly
    // one entry is expected at this point.
    capturer->prepareGrab(CaptureTarget::display(2));
    ASSERT_TRUE(test::waitUntil([&] {
        std::lock_guard guard(fake.lock);
        return fake.prepared.size() == 1;
    }));

    held.release();
    // Waits for the late set-up to end completely, so that whatever it records is in the list
    // before the last entry is read.
    ASSERT_TRUE(BackgroundPool::timed().waitForDone(10000));
    std::lock_guard guard(fake.lock);
    ASSERT_FALSE(fake.prepared.empty());
    // An empty last entry would mean that the late set-up had taken away the grab the second one
    // made ready.
    EXPECT_TRUE(fake.prepared.back().has_value());
}
