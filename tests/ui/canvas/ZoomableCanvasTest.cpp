/*
 * Drives a real, shown canvas through its setters, keys, buttons, wheel and pinch, and checks the
 * zoom, the readout, the scroll bars and the painted result. The fixture builds the canvas around
 * a Probe, which records the sizes, zooms and paint areas it is given. Input goes in through the
 * window system interface or QTest, so it takes the usual delivery path to the widgets. zoom() is
 * the chosen state and canvasZoom() the one on display; they differ only while a step animates,
 * which the fixture turns off by default. Each test has to call make() before it uses the canvas.
 */
#include "ui/canvas/ZoomableCanvas.h"

#include "app/widgets/ReducedMotion.h"
#include "ui/theme/EditorTheme.h"
#include "ui/canvas/CanvasZoom.h"

#include <QAbstractButton>
#include <QApplication>
#include <QPainter>
#include <QPaintEvent>
#include <QPointingDevice>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <qpa/qwindowsysteminterface.h>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>
#include <vector>

using namespace vantrel;

namespace {

// Content that fills itself with one colour and notes what the canvas tells it.
class Probe final : public QWidget {
public:
    // The content's size and the zoom property as they stood together inside one resize event.
    struct Layout {
        QSize size;
        qreal zoom;
    };
    std::vector<Layout> layouts;
    // Counts changes of any dynamic property, so tests compare it with an earlier value and not
    // with a fixed number.
    int propertyChanges = 0;
    QRect lastPaint;

protected:
    void resizeEvent(QResizeEvent*) override { layouts.push_back({size(), CanvasZoom::of(this)}); }
    bool event(QEvent* event) override
    {
        if (event->type() == QEvent::DynamicPropertyChange)
            ++propertyChanges;
        // The base class must still get each event, since it is what dispatches to resizeEvent and
        // paintEvent.
        return QWidget::event(event);
    }
    void paintEvent(QPaintEvent* event) override
    {
        lastPaint = event->rect();
        QPainter(this).fillRect(event->rect(), QColor(0, 200, 0));
    }
};

class ZoomableCanvasTest : public ::testing::Test {
protected:
    // With motion reduced, a step reaches its final zoom at once, so tests can check canvasZoom()
    // straight after it.
    void SetUp() override { ReducedMotion::setOverride(true); }
    void TearDown() override
    {
        // The canvas goes while the override still stands. It takes the probe with it, so `probe`
        // dangles from here on.
        canvas.reset();
        ReducedMotion::setOverride(std::nullopt);
    }

    // A shown and active canvas of `viewport` (no scroll bars while the content fits).
    void make(QSizeF contentSize, std::optional<qreal> pixelWidth, QSize viewport = {1000, 600})
    {
        // Made without a parent: the canvas puts it into its own widget tree, which then owns it.
        // The fixture must not delete it.
        probe = new Probe;
        canvas = std::make_unique<ZoomableCanvas>(contentSize, pixelWidth, probe);
        canvas->resize(viewport);
        canvas->show();
        canvas->activateWindow();
        // Key presses need an active window. A failure here ends only make(), not the calling
        // test.
        ASSERT_TRUE(QTest::qWaitForWindowActive(canvas.get()));
    }

    // Null until the canvas has been shown, because Qt makes the native window only then.
    QWindow* window() const { return canvas->windowHandle(); }
    QAbstractButton* button(const char* name) const
    {
        return canvas->findChild<QAbstractButton*>(QString::fromLatin1(name));
    }
    // The canvas is the top-level widget, so its coordinates are also the window's, which the
    // injected events need.
    QPointF inViewport(QPointF at) const { return canvas->viewport()->mapTo(canvas.get(), at); }

    void wheel(QPointF at, QPoint pixelDelta, QPoint angleDelta, Qt::KeyboardModifiers mods)
    {
        QWindowSystemInterface::handleWheelEvent(window(), at, canvas->mapToGlobal(at), pixelDelta, angleDelta, mods);
        // Handles whatever the window system interface has queued, so the effect can be checked on
        // return.
        QCoreApplication::processEvents();
    }
    // For a zoom gesture `value` is the relative change of that one event: 0.5 multiplies the
    // scale by 1.5, and -0.2 by 0.8.
    void gesture(Qt::NativeGestureType type, qreal value = 0)
    {
        const QPointF at = inViewport({300, 300});
        QWindowSystemInterface::handleGestureEventWithRealValue(window(), 0, QPointingDevice::primaryPointingDevice(),
                                                                type, value, at, canvas->mapToGlobal(at));
        QCoreApplication::processEvents();
    }

    Probe* probe = nullptr;
    std::unique_ptr<ZoomableCanvas> canvas;
};

TEST_F(ZoomableCanvasTest, ShownInFitModeWithTheContentCentredAndMagnifiedAboutItsTopLeft)
{
    make({100, 100}, std::nullopt);
    EXPECT_FALSE(canvas->manualZoom());
    EXPECT_NEAR(canvas->zoom(), 5.52, 1e-9);
    EXPECT_NEAR(canvas->canvasZoom(), 5.52, 1e-9);
    EXPECT_EQ(probe->size(), QSize(552, 552));
    // 24 points of margin; the 600-point-wide document sits in the middle of the viewport.
    EXPECT_EQ(probe->mapTo(canvas->viewport(), QPoint(0, 0)), QPoint(224, 24));
    EXPECT_EQ(canvas->percentText(), QStringLiteral("552%"));
    // Reading the text as a property spares the test from knowing the label's class.
    EXPECT_EQ(canvas->findChild<QWidget*>(QStringLiteral("zoomPercent"))->property("text").toString(),
              QStringLiteral("552%"));

    canvas->setZoom(2, false);
    EXPECT_EQ(probe->size(), QSize(200, 200));
    // pos() is relative to the parent widget, which includes the margins, so centring in the
    // viewport does not show here. The margin stays 24 at zoom 2; it is not magnified.
    EXPECT_EQ(probe->pos(), QPoint(24, 24));
}

TEST_F(ZoomableCanvasTest, TheContentLaysOutWithTheZoomAlreadySet)
{
    make({400, 300}, std::nullopt);
    QSignalSpy shown(canvas.get(), &ZoomableCanvas::canvasZoomChanged);
    // Drops the layouts from showing the canvas, so that only those caused by setZoom() remain.
    probe->layouts.clear();
    const int changesBefore = probe->propertyChanges;
    canvas->setZoom(3, false);
    ASSERT_FALSE(probe->layouts.empty());
    EXPECT_EQ(probe->layouts.back().size, QSize(1200, 900));
    // The probe read this during its resize event. Were the canvas to resize the content before
    // setting the property, the old zoom would be recorded here.
    EXPECT_EQ(probe->layouts.back().zoom, 3.0);
    EXPECT_GT(probe->propertyChanges, changesBefore);
    // A change without animation is announced once, with the final value.
    ASSERT_EQ(shown.count(), 1);
    EXPECT_EQ(shown.at(0).at(0).toDouble(), 3.0);
}

struct KeyCase {
    const char* name;
    int key;
    qreal factor; // of the zoom before the key; 0: back to fit
};

TEST_F(ZoomableCanvasTest, ZoomKeys)
{
    const std::vector<KeyCase> cases{
        {"Ctrl+- zooms out", Qt::Key_Minus, 0.8},
        {"Ctrl+= zooms in", Qt::Key_Equal, 1.25},
        {"Ctrl++ zooms in", Qt::Key_Plus, 1.25},
        {"Ctrl+0 fits", Qt::Key_0, 0},
    };
    make({400, 300}, std::nullopt);
    const qreal fit = canvas->fitZoom();
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a chosen zoom of 2, which also makes the Ctrl+0 case leave a
        // manual zoom rather than an existing fit.
        canvas->setZoom(2, false);
        QTest::keyClick(window(), static_cast<Qt::Key>(c.key), Qt::ControlModifier);
        if (c.factor == 0) {
            EXPECT_FALSE(canvas->manualZoom());
            EXPECT_EQ(canvas->zoom(), fit);
        } else {
            EXPECT_NEAR(canvas->zoom(), 2 * c.factor, 1e-12);
        }
        EXPECT_EQ(canvas->canvasZoom(), canvas->zoom());
    }
}

TEST_F(ZoomableCanvasTest, ZoomBarButtons)
{
    make({400, 300}, std::nullopt);
    const qreal fit = canvas->fitZoom();
    QSignalSpy changed(canvas.get(), &ZoomableCanvas::zoomChanged);
    QTest::mouseClick(button("zoomInButton"), Qt::LeftButton);
    // The fit is min(952 / 400, 552 / 300) = 1.84, so the clicks lead to 2.3, back to 1.84, to
    // 1.472 and, with the fit button, to 1.84 again.
    EXPECT_NEAR(canvas->zoom(), fit * 1.25, 1e-12);
    EXPECT_TRUE(canvas->manualZoom()); // the first step turns the fit into a chosen zoom
    QTest::mouseClick(button("zoomOutButton"), Qt::LeftButton);
    QTest::mouseClick(button("zoomOutButton"), Qt::LeftButton);
    EXPECT_NEAR(canvas->zoom(), fit * 0.8, 1e-12);
    QTest::mouseClick(button("fitButton"), Qt::LeftButton);
    EXPECT_FALSE(canvas->manualZoom());
    EXPECT_EQ(canvas->zoom(), fit);
    // One signal for each of the four clicks.
    EXPECT_EQ(changed.count(), 4);
    EXPECT_EQ(canvas->percentText(), QString::number(std::lround(fit * 100)) + u'%');
}

TEST_F(ZoomableCanvasTest, StepsStopAtTheLimits)
{
    make({400, 300}, std::nullopt);
    canvas->setZoom(7, false);
    canvas->zoomIn();
    // 7 × 1.25 = 8.75 is cut to the upper limit; below, 0.06 × 0.8 = 0.048 is raised to the lower
    // one.
    EXPECT_EQ(canvas->zoom(), 8.0);
    canvas->setZoom(0.06, false);
    canvas->zoomOut();
    EXPECT_EQ(canvas->zoom(), 0.05);
    canvas->setZoom(std::nan(""), false);
    EXPECT_EQ(canvas->zoom(), 1.0);
}

struct ButtonCase {
    // The button's object name, used to find it as well as to label a failure.
    const char* name;
    const char* tooltip;
};

TEST_F(ZoomableCanvasTest, ButtonsNameTheirKeysAndTakeNoFocus)
{
    const std::vector<ButtonCase> cases{
        {"zoomOutButton", "Zoom out (Ctrl+- or Ctrl+scroll)"},
        {"zoomInButton", "Zoom in (Ctrl++ or Ctrl+scroll)"},
        {"fitButton", "Fit to window (Ctrl+0)"},
    };
    make({400, 300}, std::nullopt);
    for (const ButtonCase& c : cases) {
        SCOPED_TRACE(c.name);
        QAbstractButton* b = button(c.name);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->toolTip(), QString::fromUtf8(c.tooltip));
        // Without a focus policy a click on the bar leaves keyboard focus where it was.
        EXPECT_EQ(b->focusPolicy(), Qt::NoFocus);
        EXPECT_EQ(b->size(), QSize(22, 22));
    }
}

TEST_F(ZoomableCanvasTest, CtrlWheelZoomsAndOtherWheelsScroll)
{
    make({2000, 1500}, std::nullopt, {800, 600});
    // The fit would be 552 / 1500 = 0.368, at which nothing scrolls. At 1 the content overflows
    // the viewport both ways.
    canvas->setZoom(1, false);
    const QPointF at = inViewport({200, 200});

    wheel(at, {}, {0, 120}, Qt::ControlModifier);
    EXPECT_NEAR(canvas->zoom(), std::exp(0.1), 1e-9);
    // The pixel delta wins over the angle delta: -25 gives exp(-0.1), which undoes the notch
    // before it. The angle of -200 would have given exp(-0.1667).
    wheel(at, {0, -25}, {0, -200}, Qt::ControlModifier);
    EXPECT_NEAR(canvas->zoom(), std::exp(0.1) * std::exp(-0.1), 1e-9);
    EXPECT_EQ(canvas->verticalScrollBar()->value(), 0); // a caught wheel does not scroll

    wheel(at, {}, {0, -120}, Qt::NoModifier);
    EXPECT_NEAR(canvas->zoom(), 1.0, 1e-9);
    EXPECT_GT(canvas->verticalScrollBar()->value(), 0);

    const int before = canvas->verticalScrollBar()->value();
    // The modifiers must match exactly, so Ctrl with Shift is left to scrolling.
    wheel(at, {}, {0, -120}, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_NEAR(canvas->zoom(), 1.0, 1e-9);
    EXPECT_GT(canvas->verticalScrollBar()->value(), before);
}

TEST_F(ZoomableCanvasTest, PinchContinuesFromTheZoomItFinds)
{
    make({400, 300}, std::nullopt);
    canvas->setZoom(2, false);

    gesture(Qt::BeginNativeGesture);
    gesture(Qt::ZoomNativeGesture, 0.005); // below the threshold
    EXPECT_EQ(canvas->zoom(), 2.0);
    gesture(Qt::ZoomNativeGesture, 0.5);
    // The small change that moved nothing is not lost: its 1.005 is part of the product, 2 × 1.005
    // × 1.5 = 3.015.
    EXPECT_NEAR(canvas->zoom(), 2 * 1.005 * 1.5, 1e-9);
    gesture(Qt::ZoomNativeGesture, -0.2);
    EXPECT_NEAR(canvas->zoom(), 2 * 1.005 * 1.5 * 0.8, 1e-9);
    gesture(Qt::EndNativeGesture);
    const qreal left = canvas->zoom();

    gesture(Qt::BeginNativeGesture);
    gesture(Qt::ZoomNativeGesture, -0.5);
    // A new pinch starts from the zoom the last one left, 2.412, and does not carry over its
    // accumulated scale.
    EXPECT_NEAR(canvas->zoom(), left * 0.5, 1e-9);
    gesture(Qt::EndNativeGesture);

    // A pinch never leaves the range.
    gesture(Qt::BeginNativeGesture);
    gesture(Qt::ZoomNativeGesture, 100);
    EXPECT_EQ(canvas->zoom(), 8.0);
    gesture(Qt::EndNativeGesture);
    EXPECT_EQ(canvas->canvasZoom(), 8.0);
}

TEST_F(ZoomableCanvasTest, ZoomKeepsTheScrollPositionInRange)
{
    make({2000, 1500}, std::nullopt, {800, 600});
    canvas->setZoom(1, false);
    canvas->horizontalScrollBar()->setValue(300);
    canvas->verticalScrollBar()->setValue(200);

    canvas->setZoom(2, false);
    // The offsets stay as they are; they are not scaled with the zoom to keep the same content in
    // view.
    EXPECT_EQ(canvas->horizontalScrollBar()->value(), 300);
    EXPECT_EQ(canvas->verticalScrollBar()->value(), 200);
    EXPECT_EQ(probe->geometry(), QRect(24, 24, 4000, 3000));

    canvas->setZoom(0.2, false); // 400 × 300 with its margins fits: nothing to scroll
    EXPECT_EQ(canvas->horizontalScrollBar()->value(), 0);
    EXPECT_EQ(canvas->verticalScrollBar()->value(), 0);
}

TEST_F(ZoomableCanvasTest, FitFollowsTheViewportUntilAZoomIsChosen)
{
    // 448 × 348 less the 48 of margins is just the content's size, so the fit starts at 1.
    make({400, 300}, std::nullopt, {448, 348});
    EXPECT_EQ(canvas->zoom(), 1.0);
    canvas->resize(848, 648);
    QCoreApplication::processEvents();
    EXPECT_EQ(canvas->zoom(), 2.0);
    EXPECT_EQ(probe->size(), QSize(800, 600));

    canvas->zoomIn();
    canvas->resize(448, 348);
    QCoreApplication::processEvents();
    EXPECT_EQ(canvas->zoom(), 2.5);
    // The fit keeps following the viewport while a chosen zoom is shown. It comes from the full
    // 448 × 348 although the content at 2.5 overflows it.
    EXPECT_EQ(canvas->fitZoom(), 1.0);
    QTest::keyClick(window(), Qt::Key_0, Qt::ControlModifier);
    EXPECT_EQ(canvas->zoom(), 1.0);

    canvas->setContentSize({200, 150});
    // Back in fit mode, new content refits at once: 400 / 200 = 2.
    EXPECT_EQ(canvas->zoom(), 2.0);
    EXPECT_EQ(probe->size(), QSize(400, 300));
}

TEST_F(ZoomableCanvasTest, ReadoutAgainstTheImagesPixels)
{
    // A crop 430 points wide over 860 of the image's pixels.
    make({430, 300}, 860.0, {478, 348});
    EXPECT_EQ(canvas->zoom(), 1.0);
    EXPECT_EQ(canvas->percentText(), QStringLiteral("50%"));
    canvas->setZoom(2, false);
    EXPECT_EQ(canvas->percentText(), QStringLiteral("100%"));
    // The readout follows the new width at once: 2 × 430 / 430 is 200%. With no width, the zoom of
    // 2 alone gives the same.
    canvas->setPixelWidth(430.0);
    EXPECT_EQ(canvas->percentText(), QStringLiteral("200%"));
    canvas->setPixelWidth(std::nullopt);
    EXPECT_EQ(canvas->percentText(), QStringLiteral("200%"));
    canvas->setZoom(0.125, false);
    EXPECT_EQ(canvas->percentText(), QStringLiteral("13%"));
}

TEST_F(ZoomableCanvasTest, StepsAnimateUnlessMotionIsReduced)
{
    make({400, 300}, std::nullopt);
    // Set before motion is allowed, so that zoomIn() starts from a settled zoom of 1.
    canvas->setZoom(1, false);
    ReducedMotion::setOverride(false);
    QSignalSpy frames(canvas.get(), &ZoomableCanvas::canvasZoomChanged);
    canvas->zoomIn();
    EXPECT_EQ(canvas->zoom(), 1.25); // the state and the readout change at once
    EXPECT_EQ(canvas->percentText(), QStringLiteral("125%"));
    EXPECT_TRUE(canvas->isAnimating());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !canvas->isAnimating(); }, 10000));
    EXPECT_EQ(canvas->canvasZoom(), 1.25);
    EXPECT_EQ(probe->size(), QSize(500, 375));
    EXPECT_EQ(CanvasZoom::of(probe), 1.25);
    // The number of frames depends on timing, so only a lower bound is checked.
    EXPECT_GE(frames.count(), 1);

    // A wheel notch animates; a precise scroll and a pinch take effect at once.
    const QPointF at = inViewport({100, 100});
    wheel(at, {}, {0, 120}, Qt::ControlModifier);
    EXPECT_TRUE(canvas->isAnimating());
    wheel(at, {0, 25}, {0, 200}, Qt::ControlModifier);
    EXPECT_FALSE(canvas->isAnimating());
    // The precise scroll multiplies the target of the running notch, 1.25 × exp(0.1), and not the
    // frame on display, so no part of the notch is lost by cutting its animation short.
    EXPECT_NEAR(canvas->canvasZoom(), 1.25 * std::exp(0.2), 1e-9);
    canvas->setZoom(1.5, false);
    EXPECT_FALSE(canvas->isAnimating());
    EXPECT_EQ(canvas->canvasZoom(), 1.5);

    ReducedMotion::setOverride(true);
    canvas->zoomIn();
    EXPECT_FALSE(canvas->isAnimating());
    EXPECT_EQ(canvas->canvasZoom(), 1.875);
    canvas->zoomToFit();
    EXPECT_FALSE(canvas->isAnimating());
    EXPECT_EQ(canvas->canvasZoom(), canvas->fitZoom());
}

TEST_F(ZoomableCanvasTest, OnlyTheExposedPartIsPainted)
{
    make({400, 300}, std::nullopt, {800, 600});
    canvas->setZoom(8, false); // 3200 × 2400
    canvas->horizontalScrollBar()->setValue(1000);
    canvas->verticalScrollBar()->setValue(700);
    // Cleared so that the check below sees only the repaint that follows, which repaint() carries
    // out before it returns.
    probe->lastPaint = {};
    canvas->viewport()->repaint();
    // Given in the probe's own coordinates, as the paint event's rectangle is, so the two compare
    // directly.
    const QRect visible = probe->visibleRegion().boundingRect();
    EXPECT_FALSE(probe->lastPaint.isEmpty());
    EXPECT_TRUE(visible.contains(probe->lastPaint)) << "painted beyond what shows";
    EXPECT_LE(probe->lastPaint.width(), canvas->viewport()->width());
}

TEST_F(ZoomableCanvasTest, LooksLikeTheDarkCanvas)
{
    make({400, 300}, std::nullopt, {1000, 600});
    canvas->setZoom(1, false);
    const QImage shot = canvas->grab().toImage();
    const QPoint contentAt = probe->mapTo(canvas.get(), QPoint(0, 0));
    // The 400-point content is centred across 1000 points and starts at x = 300, so this corner
    // pixel shows bare canvas.
    EXPECT_EQ(shot.pixelColor(5, 5), EditorTheme::background());
    EXPECT_EQ(shot.pixelColor(contentAt + QPoint(200, 150)), QColor(0, 200, 0));
    // The outline lies over the content's edge, in the middle of its top side.
    const QColor edge = shot.pixelColor(contentAt + QPoint(200, 0));
    EXPECT_NE(edge, QColor(0, 200, 0));
    // Green is the channel to compare, since the probe's fill has 200 there. The tolerance allows
    // for a colour near the border's, not equal to it.
    EXPECT_LT(std::abs(edge.green() - EditorTheme::border().green()), 40);

    // The bar floats 14 points in from the viewport's bottom-right corner.
    const QWidget* bar = canvas->findChild<QWidget*>(QStringLiteral("zoomBar"));
    ASSERT_NE(bar, nullptr);
    const QRect area = canvas->viewport()->geometry();
    // QRect::right() is the last pixel inside, left + width - 1. Both sides count that way, so the
    // difference is the true gap.
    EXPECT_EQ(bar->geometry().right(), area.right() - 14);
    EXPECT_EQ(bar->geometry().bottom(), area.bottom() - 14);
    // A dark capsule, darker than the background.
    EXPECT_LT(shot.pixelColor(bar->geometry().center().x(), bar->geometry().bottom() - 2).red(),
              EditorTheme::background().red());
}

} // namespace
