/*
 * Opens the markup window on a plain blue image, prints its window, viewport, zoom and scroll
 * figures to stderr and saves a picture of it to the path in the SHOT environment variable, for
 * judging by eye.
 */
#include "annotation/markup/MarkupController.h"
#include "annotation/markup/MarkupView.h"
#include "ui/canvas/ZoomableCanvas.h"
#include "support/TempDefaults.h"
#include <QScrollBar>
#include <QTest>
#include <QImage>
#include <gtest/gtest.h>
using namespace vantrel;
TEST(LookProbe, SmallShot)
{
    // Declared before the controller, so it outlives it.
    vantrel::test::TempDefaults defaults;
    MarkupController controller;
    QImage image(550, 390, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(20, 120, 220));
    controller.present(image, [](const QImage&) {}, {});
    MarkupView& view = *controller.window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    // Gives layout and zoom time to settle before they are read.
    QTest::qWait(500);
    auto* canvas = view.findChild<ZoomableCanvas*>();
    fprintf(stderr, "window %dx%d viewport %dx%d zoom %f hmax %d vmax %d widget %dx%d\n", view.width(), view.height(),
            canvas->viewport()->width(), canvas->viewport()->height(), canvas->zoom(),
            canvas->horizontalScrollBar()->maximum(), canvas->verticalScrollBar()->maximum(), canvas->widget()->width(), canvas->widget()->height());
    view.grab().save(QString::fromUtf8(qgetenv("SHOT")));
}
