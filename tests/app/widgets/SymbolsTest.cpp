#include "app/widgets/Symbols.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <vector>

using namespace vantrel;

namespace {

QImage render(const QString& name, int side = 32)
{
    return symbolIcon(name, Qt::white, side)
        .pixmap(QSize(side, side), 1.0)
        .toImage()
        .convertToFormat(QImage::Format_ARGB32);
}

int inkedPixels(const QImage& img)
{
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            n += qAlpha(img.pixel(x, y)) > 0 ? 1 : 0;
    return n;
}

// Every symbol name the views hand to symbolIcon() or paintSymbol() (directly, through a
// mode's systemImage() or a row's image), collected with
//   grep -rhoP 'QStringLiteral\("[a-z]+(\.[a-z0-9]+)*"\)' src
// and the mode tables. Left out on purpose: the names a view checks with isKnownSymbol()
// and then draws itself or shows as text ("pause.fill", "play.fill" and the own "trash" of
// the control bar; "arrow.up.forward.app", "pencil.and.outline", "ellipsis" of the preview card).
const QStringList kUsedNames{
    // control panel and its tabs
    "arrow.clockwise",
    "arrow.down.circle.fill",
    "arrow.triangle.2.circlepath",
    "arrow.up.forward.square",
    "camera",
    "camera.viewfinder",
    "cursorarrow.rays",
    "display",
    "envelope",
    "folder",
    "gearshape",
    "gift.fill",
    "mic.fill",
    "cursorarrow.click",
    "macwindow",
    "minus",
    "pencil.tip.crop.circle",
    "pencil.tip.crop.circle.fill",
    "plus",
    "power",
    "record.circle",
    "record.circle.fill",
    "rectangle.dashed",
    "rectangle.dashed.badge.record",
    "slider.horizontal.below.rectangle",
    "square.stack.3d.up",
    "stop.fill",
    // settings and update screens
    "arrow.counterclockwise",
    "arrow.down.circle",
    "exclamationmark.triangle.fill",
    // live text and sticker views and their format bar
    "text.alignleft",
    "text.aligncenter",
    "text.alignright",
    "arrow.left.and.right",
    "arrow.up.and.down.and.arrow.left.and.right",
    // editor inspectors
    "arrow.left",
    "arrow.right",
    "chevron.up.chevron.down",
    // capture overlay toolbar, preview card and control bar
    "cursorarrow",
    "xmark",
    // library panels
    "checkmark.circle.fill",
    "exclamationmark.triangle",
    "film.stack",
    "minus.circle.fill",
    "photo.on.rectangle.angled",
    // zoomable canvas
    "arrow.up.left.and.arrow.down.right",
    "minus.magnifyingglass",
    "plus.magnifyingglass",
    // markup tools and pickers
    "arrow.up.right",
    "checkmark",
    "circle",
    "crop",
    "face.smiling",
    "face.smiling.inverse",
    "hand.point.up.left",
    "highlighter",
    "magnifyingglass",
    "mosaic",
    "number.circle",
    "pencil.tip",
    "rectangle",
    "textformat",
    "xmark.circle.fill",
    // zoomable canvas
    "arrow.up.left.and.arrow.down.right",
    "minus.magnifyingglass",
    "plus.magnifyingglass",
    // video editor's bottom bar
    "square.and.arrow.down",
    // markup toolbar
    "arrow.uturn.backward",
    "arrow.uturn.forward",
    "lineweight",
    "trash",
};

TEST(SymbolsTest, KnownNamesDrawTheirOwnShape)
{
    const QImage fallback = render(QStringLiteral("no.such.symbol"));
    for (const QString& name : kUsedNames) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_TRUE(isKnownSymbol(name));
        const QIcon icon = symbolIcon(name, Qt::white, 19);
        EXPECT_FALSE(icon.isNull());
        const QImage img = render(name);
        EXPECT_GT(inkedPixels(img), 20);
        EXPECT_NE(img, fallback);
    }
}

// The views' names all have a drawing of their own; and no two names share one, so none
// is a stand-in for another.
TEST(SymbolsTest, EveryUsedNameIsListedAndEveryListedNameIsDistinct)
{
    const QStringList known = symbolNames();
    for (const QString& name : kUsedNames)
        EXPECT_TRUE(known.contains(name)) << name.toStdString();
    const QImage fallback = render(QStringLiteral("no.such.symbol"));
    std::vector<QImage> images;
    for (const QString& name : known) {
        images.push_back(render(name));
        EXPECT_NE(images.back(), fallback) << name.toStdString();
    }
    for (qsizetype i = 0; i < known.size(); ++i)
        for (qsizetype j = i + 1; j < known.size(); ++j)
            EXPECT_NE(images[i], images[j]) << known[i].toStdString() << " and " << known[j].toStdString();
}

TEST(SymbolsTest, UnknownNamesDrawTheFallback)
{
    EXPECT_FALSE(isKnownSymbol(QStringLiteral("no.such.symbol")));
    EXPECT_FALSE(isKnownSymbol(QString()));
    const QImage a = render(QStringLiteral("no.such.symbol"));
    EXPECT_GT(inkedPixels(a), 20);
    EXPECT_EQ(render(QString()), a);
    EXPECT_EQ(render(QStringLiteral("Display")), a); // names are exact
}

TEST(SymbolsTest, DrawsInTheGivenColourAndDimsWhenDisabled)
{
    const QIcon icon = symbolIcon(QStringLiteral("stop.fill"), QColor(255, 0, 0), 24);
    const QImage normal = icon.pixmap(QSize(24, 24), 1.0).toImage().convertToFormat(QImage::Format_ARGB32);
    const QImage disabled =
        icon.pixmap(QSize(24, 24), 1.0, QIcon::Disabled).toImage().convertToFormat(QImage::Format_ARGB32);
    const QRgb centre = normal.pixel(12, 12);
    EXPECT_EQ(qRed(centre), 255);
    EXPECT_EQ(qGreen(centre), 0);
    EXPECT_EQ(qAlpha(centre), 255);
    EXPECT_NEAR(qAlpha(disabled.pixel(12, 12)), 102, 2);
}

TEST(SymbolsTest, ScalesWithTheDevicePixelRatio)
{
    const QPixmap pm = symbolIcon(QStringLiteral("gearshape"), Qt::white, 16).pixmap(QSize(16, 16), 2.0);
    EXPECT_EQ(pm.size(), QSize(32, 32));
    EXPECT_DOUBLE_EQ(pm.devicePixelRatio(), 2.0);
}

} // namespace
