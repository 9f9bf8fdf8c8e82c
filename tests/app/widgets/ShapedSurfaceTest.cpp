#include "app/widgets/ShapedSurface.h"

#include "app/widgets/ShapedPainting.h"
#include "platform/ServerSync.h"
#include "platform/WindowShape.h"
#include "support/XSession.h"

#include <QPainter>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <utility>
#include <string>

using namespace vantrel;
using namespace vantrel::test;

namespace {

constexpr Qt::WindowFlags kOverlayFlags = Qt::Window | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint
                                          | Qt::WindowStaysOnTopHint;

// A top-level window that draws marks (plain rectangles) and nothing else.
class Sheet : public QWidget {
public:
    Sheet() : QWidget(nullptr, kOverlayFlags) { setGeometry(200, 150, 400, 300); }
    QList<QRect> marks;

    void addMark(const QRect& r)
    {
        marks.append(r);
        update(r);
    }
    void removeMark(int index) { update(marks.takeAt(index)); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        for (const QRect& r : marks)
            painter.fillRect(r, QColor(20, 40, 200));
    }
};

// A child drawing a disc without antialiasing; opaque children fill their whole rectangle.
class Dot : public QWidget {
public:
    explicit Dot(QWidget* parent, bool opaque = false) : QWidget(parent)
    {
        if (opaque) {
            setAutoFillBackground(true);
            QPalette p = palette();
            p.setColor(QPalette::Window, QColor(240, 200, 0));
            setPalette(p);
        }
        resize(40, 30);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0, 160, 60));
        painter.drawEllipse(rect().adjusted(2, 2, -2, -2));
    }
};

// A plain red window where a Sheet opens, to lie below it.
class RedWindow : public QWidget {
public:
    RedWindow() : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint)
    {
        setAutoFillBackground(true);
        QPalette red = palette();
        red.setColor(QPalette::Window, Qt::red);
        setPalette(red);
        setGeometry(200, 150, 400, 300);
    }
};

// The pixels the window and its children draw, the window's background left out.
QRegion drawnPixels(QWidget& window)
{
    QImage image(window.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    window.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return ShapedPainting::drawnRegion(image);
}

std::string describe(const QRegion& region)
{
    std::string text;
    for (const QRect& r : region)
        text += "(" + std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) + "x"
                + std::to_string(r.height()) + ") ";
    return text.empty() ? "nothing" : text;
}

class ShapedSurfaceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        VANTREL_REQUIRE_X();
        if (!onX11() || !WindowShape::isAvailable())
            GTEST_SKIP() << "needs the xcb platform and the Shape extension";
    }

    // Waits until the surface and the server hold exactly the drawn pixels.
    ::testing::AssertionResult shapeIsDrawnPixels(Sheet& sheet, ShapedSurface& surface)
    {
        QRegion drawn;
        std::optional<QRegion> server;
        const bool settled = waitFor(
            [&] {
                drawn = drawnPixels(sheet);
                server = WindowShape::boundingRegion(sheet.winId());
                return surface.shape() == drawn && server == drawn;
            },
            20000);
        if (settled)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << "drawn: " << describe(drawn) << "\nsurface: " << describe(surface.shape())
               << "\nserver: " << (server ? describe(*server) : "unreadable");
    }
};

// Draw, move, remove: after each change the shape is the drawn pixels, reached by a union
// where pixels were only added and by a new shape where any went away.
TEST_F(ShapedSurfaceTest, FollowsWhatIsDrawn)
{
    Sheet sheet;
    sheet.marks = {QRect(10, 10, 60, 8), QRect(100, 200, 30, 30)};
    auto* dot = new Dot(&sheet);
    dot->move(200, 50);
    ShapedSurface surface(&sheet);
    ASSERT_TRUE(showAndWait(&sheet));
    // Shaped before it was mapped: never a whole rectangle on screen.
    EXPECT_EQ(WindowShape::isShaped(sheet.winId()), true);
    ASSERT_TRUE(shapeIsDrawnPixels(sheet, surface));

    Dot* second = nullptr;
    std::unique_ptr<QWidget> orphan;
    struct Step {
        const char* what;
        std::function<void()> change;
        bool onlyAdds;
    };
    const Step steps[] = {
        {"a new mark", [&] { sheet.addMark(QRect(300, 20, 50, 50)); }, true},
        {"a pen segment inside and beside the last mark", [&] { sheet.addMark(QRect(340, 60, 30, 4)); }, true},
        {"a mark over the child", [&] { sheet.addMark(QRect(195, 60, 50, 3)); }, true},
        {"a tall mark across many rows", [&] { sheet.addMark(QRect(380, 5, 6, 290)); }, true},
        {"a short mark inside the tall one", [&] { sheet.addMark(QRect(378, 120, 10, 20)); }, true},
        {"the tall mark goes, the short one stays", [&] { sheet.removeMark(int(sheet.marks.size()) - 2); }, false},
        {"the child moves", [&] { dot->move(60, 120); }, false},
        {"a mark goes", [&] { sheet.removeMark(0); }, false},
        {"a new child",
         [&] {
             second = new Dot(&sheet);
             second->move(10, 250);
             second->show();
         },
         true},
        {"the child hides", [&] { dot->hide(); }, false},
        {"the child shows again", [&] { dot->show(); }, true},
        {"the new child grows", [&] { second->resize(80, 40); }, false},
        {"a child goes", [&] { delete std::exchange(second, nullptr); }, false},
        {"a child is taken out of the window",
         [&] {
             orphan.reset(dot);
             dot->setParent(nullptr);
             dot->show(); // its own window now, painting apart
         },
         false},
        {"every mark goes",
         [&] {
             sheet.marks.clear();
             sheet.update();
         },
         false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        const auto before = surface.updateCounts();
        const QRegion old = surface.shape();
        step.change();
        ASSERT_TRUE(waitFor([&] { return surface.shape() != old; }, 20000)) << "the shape never changed";
        ASSERT_TRUE(shapeIsDrawnPixels(sheet, surface));
        const auto after = surface.updateCounts();
        if (step.onlyAdds) {
            EXPECT_EQ(after.set, before.set) << "set where a union would do";
            EXPECT_GT(after.united, before.united);
        } else {
            EXPECT_GT(after.set, before.set);
        }
    }
}

// A window made smaller loses the shape that lay outside it, also in rows far apart.
TEST_F(ShapedSurfaceTest, AWindowMadeSmallerLosesWhatLayOutside)
{
    Sheet sheet;
    sheet.marks = {QRect(10, 10, 20, 280), QRect(350, 20, 40, 20), QRect(340, 250, 50, 40)};
    ShapedSurface surface(&sheet);
    ASSERT_TRUE(showAndWait(&sheet));
    ASSERT_TRUE(shapeIsDrawnPixels(sheet, surface));

    sheet.resize(300, 200);
    ASSERT_TRUE(waitFor([&] { return sheet.size() == QSize(300, 200); }, 20000));
    ASSERT_TRUE(shapeIsDrawnPixels(sheet, surface));
    EXPECT_EQ(surface.shape(), QRegion(10, 10, 20, 190));
}

// The shape changes with the paint that changes the pixels, before anything else runs: a
// new segment shows at once and nothing removed lingers as the window's background.
TEST_F(ShapedSurfaceTest, ChangesInTheSamePaint)
{
    Sheet sheet;
    sheet.marks = {QRect(10, 10, 60, 8)};
    ShapedSurface surface(&sheet);
    ASSERT_TRUE(showAndWait(&sheet));
    ASSERT_TRUE(shapeIsDrawnPixels(sheet, surface));

    sheet.addMark(QRect(100, 100, 20, 20));
    QCoreApplication::sendPostedEvents(&sheet, QEvent::UpdateRequest);
    EXPECT_EQ(surface.shape(), QRegion(10, 10, 60, 8) + QRect(100, 100, 20, 20));

    sheet.marks.removeFirst();
    sheet.repaint(QRect(10, 10, 60, 8));
    EXPECT_EQ(surface.shape(), QRegion(100, 100, 20, 20));
    ASSERT_TRUE(shapeIsDrawnPixels(sheet, surface));
}

// Pixels drawn outside the shape are dropped by the server; once the shape holds them they are
// sent again, so they show without the application handling their exposure.
TEST_F(ShapedSurfaceTest, NewPixelsShowWithoutWaitingForTheirExposure)
{
    RedWindow below;
    ASSERT_TRUE(showAndWait(&below));
    Sheet sheet;
    sheet.marks = {QRect(10, 10, 60, 8)};
    ShapedSurface surface(&sheet);
    ASSERT_TRUE(showAndWait(&sheet));
    ASSERT_TRUE(shapeIsDrawnPixels(sheet, surface));

    const QRect mark(150, 20, 5, 200);
    sheet.addMark(mark);
    QCoreApplication::sendPostedEvents(&sheet, QEvent::UpdateRequest);
    // No event is handled from here on: the grab is one request after the ones above.
    const QImage screen = QGuiApplication::primaryScreen()
                              ->grabWindow(0, sheet.x() + mark.x(), sheet.y() + mark.y(), mark.width(), mark.height())
                              .toImage()
                              .convertToFormat(QImage::Format_RGB32);
    for (const QPoint at : {QPoint(0, 0), QPoint(2, 100), QPoint(4, 199)})
        EXPECT_EQ(QColor(screen.pixel(at)).name().toStdString(), QColor(20, 40, 200).name().toStdString())
            << at.x() << "," << at.y();
}

// An opaque child may be moved by copying its pixels, with no paint of its own: its new
// place joins the shape and its old place leaves it.
TEST_F(ShapedSurfaceTest, AnOpaqueChildThatMovesIsFollowed)
{
    Sheet sheet;
    auto* block = new Dot(&sheet, true);
    block->move(20, 20);
    ShapedSurface surface(&sheet);
    ASSERT_TRUE(showAndWait(&sheet));
    ASSERT_TRUE(shapeIsDrawnPixels(sheet, surface));
    for (const QPoint to : {QPoint(30, 25), QPoint(200, 150), QPoint(0, 0)}) {
        SCOPED_TRACE(to.x());
        block->move(to);
        ASSERT_TRUE(waitFor([&] { return surface.shape().boundingRect().topLeft() == to; }, 20000));
        ASSERT_TRUE(shapeIsDrawnPixels(sheet, surface));
        EXPECT_EQ(surface.shape(), QRegion(QRect(to, block->size())));
    }
}

// On screen: the window's pixels where it draws, the window below everywhere else.
TEST_F(ShapedSurfaceTest, TheWindowBelowShowsBetweenTheDrawnPixels)
{
    RedWindow below;
    ASSERT_TRUE(showAndWait(&below));

    Sheet sheet;
    sheet.marks = {QRect(10, 10, 60, 8)};
    (new Dot(&sheet))->move(100, 100);
    ShapedSurface surface(&sheet);
    ASSERT_TRUE(showAndWait(&sheet));
    sheet.addMark(QRect(150, 20, 5, 200));
    ASSERT_TRUE(shapeIsDrawnPixels(sheet, surface));

    QImage own(sheet.size(), QImage::Format_ARGB32_Premultiplied);
    own.fill(Qt::transparent);
    sheet.render(&own, QPoint(), QRegion(), QWidget::DrawChildren);
    const QRegion shape = surface.shape();
    std::string wrong;
    const bool shown = waitFor(
        [&] {
            const QImage screen = QGuiApplication::primaryScreen()
                                      ->grabWindow(0, sheet.x(), sheet.y(), sheet.width(), sheet.height())
                                      .toImage()
                                      .convertToFormat(QImage::Format_RGB32);
            for (int y = 0; y < screen.height(); ++y) {
                for (int x = 0; x < screen.width(); ++x) {
                    const QRgb want = shape.contains(QPoint(x, y)) ? own.pixel(x, y) : QColor(Qt::red).rgb();
                    if (qRgb(qRed(want), qGreen(want), qBlue(want)) != (screen.pixel(x, y) | 0xff000000u)) {
                        wrong = "pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") is "
                                + QColor(screen.pixel(x, y)).name().toStdString();
                        return false;
                    }
                }
            }
            return true;
        },
        20000);
    EXPECT_TRUE(shown) << wrong;
}

// Detached, the window is a plain rectangle again.
TEST_F(ShapedSurfaceTest, LeavesTheWindowUnshapedWhenItGoes)
{
    Sheet sheet;
    sheet.marks = {QRect(10, 10, 60, 8)};
    auto surface = std::make_unique<ShapedSurface>(&sheet);
    ASSERT_TRUE(showAndWait(&sheet));
    ASSERT_TRUE(shapeIsDrawnPixels(sheet, *surface));
    surface.reset();
    ASSERT_TRUE(ServerSync::roundTrip());
    EXPECT_EQ(WindowShape::isShaped(sheet.winId()), false);
}

} // namespace
