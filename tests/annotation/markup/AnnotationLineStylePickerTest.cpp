#include "annotation/markup/AnnotationLineStylePicker.h"
#include "annotation/markup/PickerParts.h"

#include <QApplication>
#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

#include <vector>

using namespace vantrel;

namespace {

using S = AnnotationLineStyle;

// The sample drawn white on transparent at `size`.
QImage drawSample(S style, qreal lineWidth, QSize size)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    AnnotationLineStyleSample::paint(p, QRectF(QPointF(0, 0), QSizeF(size)), style, lineWidth, Qt::white);
    return image;
}

// The inked runs along row `y`: (start, length) pairs, a pixel counting when more than half covered.
std::vector<std::pair<int, int>> runs(const QImage& image, int y)
{
    std::vector<std::pair<int, int>> out;
    int start = -1;
    for (int x = 0; x <= image.width(); ++x) {
        const bool inked = x < image.width() && qAlpha(image.pixel(x, y)) > 127;
        if (inked && start < 0)
            start = x;
        if (!inked && start >= 0) {
            out.emplace_back(start, x - start);
            start = -1;
        }
    }
    return out;
}

} // namespace

TEST(AnnotationLineStylePickerTest, SixRowsInOrderOneMarked)
{
    for (S current : allAnnotationLineStyles) {
        AnnotationLineStylePicker picker(current, {});
        picker.adjustSize();
        EXPECT_EQ(picker.width(), AnnotationLineStylePicker::kWidth);
        int y = -1;
        for (S style : allAnnotationLineStyles) {
            PickerListRow* row = picker.row(style);
            ASSERT_NE(row, nullptr);
            EXPECT_GT(row->y(), y);
            y = row->y();
            EXPECT_EQ(row->isSelected(), style == current);
            EXPECT_EQ(row->toolTip(), label(style));
            AnnotationLineStyleSample* sample = picker.sample(style);
            EXPECT_EQ(sample->size(), QSize(96, 14));
            EXPECT_EQ(sample->style(), style);
            EXPECT_EQ(sample->lineWidth(), 3);
            EXPECT_EQ(sample->color().alphaF(), style == current ? 1.0f : 0.8f);
        }
    }
}

TEST(AnnotationLineStylePickerTest, EveryClickReportsItsStyle)
{
    std::vector<S> picks;
    AnnotationLineStylePicker picker(S::dashed, [&](S style) { picks.push_back(style); });
    picker.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&picker));
    for (S style : allAnnotationLineStyles) {
        picks.clear();
        PickerListRow* row = picker.row(style);
        // Anywhere in the row: on the sample, on the label, at the far end.
        for (const QPoint at : {QPoint(20, row->height() / 2), QPoint(row->width() - 3, 3)})
            QTest::mouseClick(row, Qt::LeftButton, {}, at);
        EXPECT_EQ(picks, (std::vector<S>{style, style}));
    }
    // The mark stays with the owner's style until it hands a new one.
    EXPECT_TRUE(picker.row(S::dashed)->isSelected());
    picker.setStyle(S::dotted);
    EXPECT_TRUE(picker.row(S::dotted)->isSelected());
    EXPECT_FALSE(picker.row(S::dashed)->isSelected());
    EXPECT_EQ(picker.sample(S::dotted)->color().alphaF(), 1.0f);
}

TEST(AnnotationLineStyleSampleTest, SolidReachesBothEdgesThroughTheMiddle)
{
    const QImage image = drawSample(S::solid, 3, QSize(96, 14));
    // One unbroken run across the whole width: the caps end exactly at the edges.
    EXPECT_EQ(runs(image, 7), (std::vector<std::pair<int, int>>{{0, 96}}));
    EXPECT_GT(qAlpha(image.pixel(0, 7)), 0);
    EXPECT_GT(qAlpha(image.pixel(95, 7)), 0);
    // Three units thick about the middle; nothing above or below, no background.
    for (int x : {0, 40, 95}) {
        EXPECT_EQ(qAlpha(image.pixel(x, 3)), 0);
        EXPECT_EQ(qAlpha(image.pixel(x, 10)), 0);
    }
    EXPECT_EQ(image.pixel(40, 7), qRgba(255, 255, 255, 255));
}

TEST(AnnotationLineStyleSampleTest, DashesHaveTheStyleLengths)
{
    struct Case {
        S style;
        int firstDash; // dash length plus the round caps' width
        int firstGap;  // gap less the caps
    };
    // w = 3: long dash 15 on 9 off, dashed 7.2 on 7.2 off; caps add 3 to a dash and take 3
    // from a gap.
    const Case cases[]{
        {S::longDash, 18, 6},
        {S::dashed, 10, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(rawValue(c.style).toStdString());
        const auto found = runs(drawSample(c.style, 3, QSize(200, 14)), 7);
        ASSERT_GE(found.size(), 3u);
        EXPECT_EQ(found[0].first, 0);
        EXPECT_NEAR(found[0].second, c.firstDash, 1);
        EXPECT_NEAR(found[1].first - found[0].second, c.firstGap, 1);
    }
    // Dots: round dots of the line's width, 6 apart.
    const auto dots = runs(drawSample(S::dotted, 3, QSize(200, 14)), 7);
    ASSERT_GE(dots.size(), 10u);
    EXPECT_NEAR(dots[1].first - dots[0].first, 6, 1);
    EXPECT_NEAR(dots[1].second, 3, 1);
}

TEST(AnnotationLineStyleSampleTest, TheWidgetDrawsWhatTheToolbarButtonDraws)
{
    AnnotationLineStyleSample a(S::dashDot, 3, Qt::white);
    AnnotationLineStyleSample b(S::dashDot, 3, Qt::white);
    a.setFixedSize(96, 14);
    b.setFixedSize(96, 14);
    const QImage left = a.grab().toImage();
    EXPECT_EQ(left, b.grab().toImage());
    EXPECT_EQ(left.convertToFormat(QImage::Format_ARGB32_Premultiplied), drawSample(S::dashDot, 3, QSize(96, 14)));
}

TEST(PickerListRowTest, BackingAndCheckmarkFollowSelectionAndHover)
{
    PickerListRow row(QStringLiteral("Dotted"), {});
    row.resize(186, 28);
    struct Case {
        bool selected;
        bool hovered;
        qreal opacity;
        bool checkmark;
    };
    const Case cases[]{
        {false, false, 0.05, false},
        {false, true, 0.10, false},
        {true, false, 0.18, true},
        {true, true, 0.18, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.selected << c.hovered);
        row.setSelected(c.selected);
        if (c.hovered) {
            QEnterEvent enter(QPointF(3, 3), QPointF(3, 3), QPointF(3, 3));
            QApplication::sendEvent(&row, &enter);
        } else {
            QEvent leave(QEvent::Leave);
            QApplication::sendEvent(&row, &leave);
        }
        EXPECT_NEAR(row.backgroundColor().alphaF(), c.opacity, 0.002);
        QImage image(row.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::black);
        row.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        // The accent's blue over black only where the checkmark is drawn.
        int blue = 0;
        const QRect mark = row.checkmarkRect();
        for (int y = mark.top(); y <= mark.bottom(); ++y)
            for (int x = mark.left(); x <= mark.right(); ++x) {
                const QRgb px = image.pixel(x, y);
                blue += qBlue(px) > qRed(px) + 60 ? 1 : 0;
            }
        EXPECT_EQ(blue > 4, c.checkmark);
        // Between label and edge the backing shows its opacity of white over black.
        EXPECT_NEAR(qRed(image.pixel(row.width() / 2, 2)), qRound(255 * c.opacity), 3);
    }
}
