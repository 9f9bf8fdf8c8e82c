#pragma once

#include "app/widgets/ReducedMotion.h"
#include "platform/UserDefaults.h"
#include "tray/ShotTrayModel.h"
#include "tray/ShotTrayViewState.h"
#include "tray/TrayFilmstrip.h"

#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <memory>

namespace vantrel::test {

// A small opaque image of one colour.
inline QImage solidImage(const QColor& color, int width = 40, int height = 30)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(color);
    return image;
}

// A tray model with the filmstrip over it, shown offscreen, with reduced motion so that every
// change lands at once. Input goes through the window system, so the pressed thumbnail keeps
// the pointer as it would on screen.
struct FilmstripFixture : ::testing::Test {
    ShotTrayModel model;
    ShotTrayViewState state{UserDefaults::standard()};
    std::unique_ptr<TrayFilmstrip> strip;
    // Where the last press or move went.
    QPoint pointer;

    void SetUp() override { ReducedMotion::setOverride(true); }
    void TearDown() override
    {
        strip.reset();
        ReducedMotion::setOverride(std::nullopt);
    }

    // Adds one shot per colour, in order, and shows the strip.
    QList<QUuid> show(const QList<QColor>& colors)
    {
        QList<ShotSource> sources;
        for (const QColor& color : colors)
            sources.append(ShotSource{solidImage(color), std::nullopt});
        model.add(sources);
        strip = std::make_unique<TrayFilmstrip>(model, state);
        strip->resize(strip->sizeHint());
        strip->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(strip.get()));
        return ids();
    }

    QList<QUuid> ids() const
    {
        QList<QUuid> list;
        for (const ShotItem& shot : model.shots())
            list.append(shot.id);
        return list;
    }

    // Where the shot's thumbnail is drawn now, in the strip.
    QPoint centreOf(const QUuid& id) const
    {
        TrayThumbnail* thumb = strip->thumbnail(id);
        EXPECT_NE(thumb, nullptr);
        return thumb ? thumb->geometry().center() : QPoint();
    }

    QWindow* window() const { return strip->windowHandle(); }
    void press(QPoint at)
    {
        pointer = at;
        QTest::mousePress(window(), Qt::LeftButton, {}, at);
    }
    void move(QPoint at)
    {
        pointer = at;
        QTest::mouseMove(window(), at);
    }
    // Releases where the pointer is.
    void release() { QTest::mouseRelease(window(), Qt::LeftButton, {}, pointer); }
    void click(QPoint at) { QTest::mouseClick(window(), Qt::LeftButton, {}, at); }

    // Presses on the shot's thumbnail and moves far enough for a drag to start, still inside it.
    void startDrag(const QUuid& id)
    {
        const QPoint from = centreOf(id);
        press(from);
        move(from + QPoint(3, 0));
        move(from + QPoint(12, 0));
    }
};

} // namespace vantrel::test
