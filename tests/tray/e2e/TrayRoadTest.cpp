// The stitch tray through the real application: a screenshot's card sends it to the tray, a
// picture pasted from the clipboard and an image from the markup window join it, the tray
// comes back whole after a quit and a relaunch on the same home, and Copy puts the stitched
// image on the clipboard. The test starts the vantrel binary with a temporary home and a
// session bus of its own, finds what to click in the program's accessibility tree, drives the
// pointer and keys with xdotool and the clipboard with xclip, and reads the tray's document
// on disk. Every wait is for something the program shows, says or writes, with limits meant
// for a loaded machine.
#include "support/AppProcess.h"
#include "support/ImageFixtures.h"
#include "support/XSession.h"
#include "support/desktop/AccessibleApp.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

using vantrel::test::AccessibilityTree;
using vantrel::test::AccessibleApp;
using vantrel::test::AccessibleElement;
using vantrel::test::AccessibleNode;
using vantrel::test::AppProcess;
using vantrel::test::colourDistance;
using vantrel::test::dragPointer;
using vantrel::test::xdotool;

// Limits for a broken run, not timing checks.
constexpr int uiLimitMs = 30000;

// The picture pasted into the tray: a size and a colour of its own, so that it is known again
// in the stored shots and in the stitched image.
const QSize pastedSize(600, 300);
const QColor pastedColour(30, 170, 150);
// The quick colours' red, the colour of a new shape in the markup window.
const QRgb red = qRgb(235, 59, 51);

// The default style of the stitched image: the margin around the shots and the gap between
// them, in image pixels.
constexpr int outerPadding = 64;
constexpr int spacing = 40;

bool hasReddish(const QImage& image)
{
    for (int y = 0; y < image.height(); y += 2)
        for (int x = 0; x < image.width(); x += 2)
            if (colourDistance(image.pixel(x, y), red) < 60)
                return true;
    return false;
}

// One shot of the stored tray document, with its image as read from the "shots" folder.
struct StoredShot {
    QString file;
    QString sourcePath;
    QImage image;
};

// The vertical stack of `sizes` in the default style: the widest shot's width and the heights
// with their gaps, the padding around both.
QSize stitchedSize(const std::vector<QSize>& sizes)
{
    int width = 0;
    int height = 0;
    for (const QSize& size : sizes) {
        width = std::max(width, size.width());
        height += size.height();
    }
    height += spacing * (int(sizes.size()) - 1);
    return {width + 2 * outerPadding, height + 2 * outerPadding};
}

// What the clipboard's owner gives for `target`; empty when it gives nothing.
QByteArray clipboard(const QString& target)
{
    QProcess xclip;
    xclip.start(QStringLiteral("xclip"), {"-selection", "clipboard", "-o", "-t", target});
    if (!xclip.waitForFinished(20000) || xclip.exitStatus() != QProcess::NormalExit || xclip.exitCode() != 0)
        return {};
    return xclip.readAllStandardOutput();
}

// Hands `file` to xclip, which owns the clipboard from then on with its bytes as `type` and
// no other target (no file name), until another program takes the clipboard.
::testing::AssertionResult offerOnClipboard(const QString& file, const QString& type)
{
    QProcess xclip;
    // xclip stays in the background to serve the clipboard: it keeps no pipe of ours.
    xclip.setStandardOutputFile(QProcess::nullDevice());
    xclip.setStandardErrorFile(QProcess::nullDevice());
    xclip.start(QStringLiteral("xclip"), {"-selection", "clipboard", "-t", type, "-i", file});
    if (!xclip.waitForFinished(20000) || xclip.exitCode() != 0)
        return ::testing::AssertionFailure() << "xclip did not take the clipboard";
    QFile source(file);
    if (!source.open(QIODevice::ReadOnly))
        return ::testing::AssertionFailure() << "cannot read " << file.toStdString();
    const QByteArray bytes = source.readAll();
    // The clipboard gives the file's bytes once xclip owns it (not before, not someone else).
    if (!QTest::qWaitFor([&] { return clipboard(type) == bytes; }, uiLimitMs))
        return ::testing::AssertionFailure() << "the clipboard never gave the bytes of " << file.toStdString();
    return ::testing::AssertionSuccess();
}

bool isTrayWindow(const AccessibleElement& e)
{
    return e.depth == 0 && e.name == QStringLiteral("Stitch images");
}

bool isMarkupWindow(const AccessibleElement& e)
{
    return e.depth == 0 && e.name == QStringLiteral("Annotate image");
}

// The number of shots a text of the tray window states: the status line after a render
// ("3 images · Vertical") or after an import ("Added 1 images · 2 in tray").
std::optional<int> countIn(const QString& text)
{
    static const QRegularExpression rendered(QStringLiteral("^(\\d+) images · "));
    static const QRegularExpression imported(QStringLiteral("· (\\d+) in tray$"));
    if (const auto m = rendered.match(text); m.hasMatch())
        return m.captured(1).toInt();
    if (const auto m = imported.match(text); m.hasMatch())
        return m.captured(1).toInt();
    return std::nullopt;
}

class TrayRoadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        VANTREL_REQUIRE_X();
        ASSERT_TRUE(fixtures.isValid());
        ASSERT_TRUE(session.startBus());
        // The tray's saving and restoring log to the screenshot category: there for a failure.
        app.setLoggingRules(QStringLiteral("app.vantrel.screenshot.info=true"));
        // The control panel opens on its capture tab, with the tray's button.
        ASSERT_TRUE(session.launch({{"panel.tab", "capture"}}, uiLimitMs));
    }
    void TearDown() override
    {
        xdotool({"key", "Escape"});
        app.stop();
    }

    std::string log() { return app.log().toStdString(); }
    std::string shown() const { return session.showingTree(); }

    QString shotsFolder() const { return app.homeFile(QStringLiteral("Pictures/Vantrel")); }
    QStringList shots() const { return QDir(shotsFolder()).entryList({"*.png"}, QDir::Files, QDir::Name); }
    bool waitForShots(int count)
    {
        return QTest::qWaitFor(
            [&] {
                const QStringList names = shots();
                return names.size() >= count && std::ranges::all_of(names, [&](const QString& name) {
                           return !QImage(QDir(shotsFolder()).filePath(name)).isNull();
                       });
            },
            uiLimitMs);
    }

    // The tray's folder: its document and the "shots" folder beside it.
    QString trayFolder() const { return app.homeFile(QStringLiteral("data/Vantrel/tray")); }

    // The stored tray document's shots in order, each with its image; none while the document
    // is missing or unreadable, or a shot's image is not there whole.
    std::optional<std::vector<StoredShot>> storedShots() const
    {
        QFile file(trayFolder() + QStringLiteral("/tray.json"));
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
        if (!document.isObject())
            return std::nullopt;
        std::vector<StoredShot> found;
        for (const QJsonValue& value : document.object().value(QStringLiteral("shots")).toArray()) {
            const QJsonObject record = value.toObject();
            StoredShot shot{record.value(QStringLiteral("file")).toString(),
                            record.value(QStringLiteral("sourcePath")).toString(), QImage()};
            shot.image = QImage(trayFolder() + QStringLiteral("/shots/") + shot.file);
            if (shot.image.isNull())
                return std::nullopt;
            found.push_back(std::move(shot));
        }
        return found;
    }

    std::optional<AccessibleElement> waitFor(const std::function<bool(const AccessibleElement&)>& match)
    {
        return tree.waitFor(root, match, uiLimitMs);
    }
    ::testing::AssertionResult clickOn(const AccessibleElement& element) { return session.clickOn(element); }
    ::testing::AssertionResult clickButton(const QString& name) { return session.clickButton(name, uiLimitMs); }

    // Waits until the tray window shows and states `count` shots.
    ::testing::AssertionResult waitForTrayCount(int count)
    {
        const auto window = waitFor(isTrayWindow);
        if (!window)
            return ::testing::AssertionFailure() << "the \"Stitch images\" window did not open";
        std::optional<int> last;
        const bool counted = QTest::qWaitFor(
            [&] {
                for (const AccessibleElement& e : tree.showing(window->node))
                    if (const auto n = countIn(e.name)) {
                        last = n;
                        if (*n == count)
                            return true;
                    }
                return false;
            },
            uiLimitMs);
        if (!counted)
            return ::testing::AssertionFailure() << "the tray window never counted " << count << " images (last "
                                                 << (last ? std::to_string(*last) : std::string("none")) << ")";
        return ::testing::AssertionSuccess();
    }

    // Clicks the push button named `name` inside the tray window.
    ::testing::AssertionResult clickInTray(const QString& name)
    {
        const auto window = waitFor(isTrayWindow);
        if (!window)
            return ::testing::AssertionFailure() << "the \"Stitch images\" window is not open";
        const auto button = tree.waitFor(
            window->node, [&](const AccessibleElement& e) { return e.role == "push button" && e.name == name; },
            uiLimitMs);
        if (!button)
            return ::testing::AssertionFailure() << "the tray window has no button " << name.toStdString();
        return clickOn(*button);
    }

    // The showing preview card's button named `name` (a plain one or the menu button).
    std::optional<AccessibleElement> waitForCardButton(const QString& name)
    {
        const auto card = waitFor(
            [](const AccessibleElement& e) { return e.depth == 0 && e.name == QStringLiteral("Vantrel preview"); });
        if (!card)
            return std::nullopt;
        return tree.waitFor(
            card->node, [&](const AccessibleElement& e) { return e.role.contains("button") && e.name == name; },
            uiLimitMs);
    }

    // Presses the full-screen chord and waits for the new shot's card; the card's buttons
    // are what the test clicks next.
    ::testing::AssertionResult takeFullScreenShot()
    {
        const int before = int(shots().size());
        if (auto pressed = xdotool({"key", "ctrl+alt+4"}); !pressed)
            return pressed;
        if (!waitForShots(before + 1))
            return ::testing::AssertionFailure() << "no screenshot was saved";
        if (!waitForCardButton(QStringLiteral("⋯")))
            return ::testing::AssertionFailure() << "the card never showed";
        return ::testing::AssertionSuccess();
    }

    // Waits until the clipboard's owner gives a PNG for "image/png" that reads as an image.
    QImage waitForClipboardImage()
    {
        QImage image;
        (void)QTest::qWaitFor(
            [&] {
                image = QImage::fromData(clipboard(QStringLiteral("image/png")), "PNG");
                return !image.isNull();
            },
            uiLimitMs);
        return image;
    }

    QTemporaryDir fixtures;
    AccessibleApp session{QStringLiteral(VANTREL_BINARY)};
    AppProcess& app = session.app;
    AccessibilityTree& tree = session.tree;
    AccessibleNode& root = session.root;
};

} // namespace

// The whole road: the card's Edit opens the tray with the shot, Ctrl+V adds the clipboard's
// picture, the markup window's "Add to stitch tray" adds an annotated shot; the panel's Quit
// right after keeps all three on disk, a relaunch brings them back in that order (counted on
// the panel's button and in the window), and Copy gives the stitched image of the three.
TEST_F(TrayRoadTest, ThreeShotsSentPastedAndAddedSurviveAQuitAndCopyAsOneStitchedImage)
{
    const QSize screen = QGuiApplication::primaryScreen()->geometry().size();

    // A screenshot, and its card's Edit: the tray opens with it.
    ASSERT_TRUE(takeFullScreenShot()) << log();
    const QString firstShot = QDir::cleanPath(QDir(shotsFolder()).filePath(shots().constFirst()));
    const auto edit = waitForCardButton(QStringLiteral("Edit"));
    ASSERT_TRUE(edit) << shown();
    ASSERT_TRUE(session.clickWhenSettled(*edit, uiLimitMs));
    ASSERT_TRUE(waitForTrayCount(1)) << shown() << "\n" << log();

    // A picture on the clipboard (picture bytes only, no file), pasted into the tray.
    QImage picture(pastedSize, QImage::Format_RGB32);
    picture.fill(pastedColour);
    const QString picturePath = fixtures.filePath(QStringLiteral("pasted.png"));
    ASSERT_TRUE(picture.save(picturePath, "PNG"));
    ASSERT_TRUE(offerOnClipboard(picturePath, QStringLiteral("image/png")));
    ASSERT_TRUE(session.activateWindowNamed(QStringLiteral("^Stitch images$"), uiLimitMs));
    ASSERT_TRUE(xdotool({"key", "ctrl+v"}));
    ASSERT_TRUE(waitForTrayCount(2)) << shown() << "\n" << log();

    // A second screenshot, annotated with a red rectangle, joins through the markup window.
    ASSERT_TRUE(takeFullScreenShot()) << log();
    const auto more = waitForCardButton(QStringLiteral("⋯"));
    ASSERT_TRUE(more) << shown();
    QRect canvas;
    ASSERT_TRUE(session.annotateFromCard(*more, canvas, uiLimitMs)) << shown() << "\n" << log();
    ASSERT_TRUE(xdotool({"key", "r"}));
    dragPointer(canvas.topLeft() + QPoint(canvas.width() / 4, canvas.height() / 4), canvas.center());
    ASSERT_TRUE(clickButton(QStringLiteral("Add to stitch tray"))) << shown();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !tree.find(root, isMarkupWindow); }, uiLimitMs))
        << "the markup window stayed open";
    ASSERT_TRUE(waitForTrayCount(3)) << shown() << "\n" << log();

    // Quit from the control panel straight away: the save still pending is written first.
    ASSERT_TRUE(session.openControlPanel(uiLimitMs)) << log();
    ASSERT_TRUE(clickButton(QStringLiteral("Quit"))) << shown();
    ASSERT_TRUE(app.waitForExit(uiLimitMs)) << "the program did not quit\n" << log();
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.exitCode(), 0);

    // On disk: the three shots in the order they came, each with its image.
    const auto stored = storedShots();
    ASSERT_TRUE(stored) << "no readable tray document in " << trayFolder().toStdString() << "\n" << log();
    ASSERT_EQ(stored->size(), 3u) << log();
    EXPECT_EQ(stored->at(0).sourcePath, firstShot);
    EXPECT_EQ(stored->at(0).image.size(), screen);
    EXPECT_FALSE(hasReddish(stored->at(0).image));
    EXPECT_EQ(stored->at(1).sourcePath, QString()) << "a pasted picture has no file";
    EXPECT_EQ(stored->at(1).image.size(), pastedSize);
    EXPECT_LT(
        colourDistance(stored->at(1).image.pixel(pastedSize.width() / 2, pastedSize.height() / 2), pastedColour.rgb()),
        3);
    EXPECT_EQ(stored->at(2).image.size(), screen);
    EXPECT_TRUE(hasReddish(stored->at(2).image)) << "the annotated shot lost its rectangle";

    // The relaunch restores the tray before its window is ever opened: the panel's button
    // counts three, and opens the window on them.
    ASSERT_TRUE(session.relaunch(uiLimitMs));
    ASSERT_TRUE(session.openControlPanel(uiLimitMs)) << log();
    ASSERT_TRUE(clickButton(QStringLiteral("Edit images (3)"))) << shown() << "\n" << log();
    ASSERT_TRUE(waitForTrayCount(3)) << shown() << "\n" << log();

    // Copy: the stitched image of the three, stacked vertically in the default style.
    ASSERT_TRUE(clickInTray(QStringLiteral("Copy"))) << shown();
    const QImage copied = waitForClipboardImage();
    ASSERT_FALSE(copied.isNull()) << "no PNG on the clipboard\n" << log();
    EXPECT_EQ(copied.size(), stitchedSize({screen, pastedSize, screen}));
    // The pasted picture sits second, centred in the widest shot's width.
    const QPoint pastedCentre(outerPadding + screen.width() / 2,
                              outerPadding + screen.height() + spacing + pastedSize.height() / 2);
    EXPECT_LT(colourDistance(copied.pixel(pastedCentre), pastedColour.rgb()), 3);
    // The annotated shot comes last, the plain one first.
    const int lastTop = outerPadding + screen.height() + spacing + pastedSize.height() + spacing;
    EXPECT_TRUE(hasReddish(copied.copy(QRect(QPoint(outerPadding, lastTop), screen))));
    EXPECT_FALSE(hasReddish(copied.copy(QRect(QPoint(outerPadding, outerPadding), screen))));
}

// A stored shot whose PNG was cut to half its size is not shown, and the launch that reads it
// keeps its file and its record: the save after the restore, with no user action, rewrites the
// document around it. The shot that reads well comes back in the window.
TEST_F(TrayRoadTest, AStoredImageCutShortKeepsItsFileAndRecordThroughALaunch)
{
    app.stop();
    const QString shots = trayFolder() + QStringLiteral("/shots");
    ASSERT_TRUE(QDir().mkpath(shots));
    const QString goodFile = QStringLiteral("0A1B2C3D-0000-4000-8000-00000000000A.png");
    const QString cutFile = QStringLiteral("0A1B2C3D-0000-4000-8000-00000000000B.png");
    QImage picture(300, 200, QImage::Format_RGB32);
    picture.fill(pastedColour);
    ASSERT_TRUE(picture.save(shots + u'/' + goodFile, "PNG"));
    QImage other(300, 200, QImage::Format_RGB32);
    other.fill(Qt::darkBlue);
    QByteArray cut;
    {
        QBuffer buffer(&cut);
        buffer.open(QIODevice::WriteOnly);
        other.save(&buffer, "PNG");
    }
    cut.truncate(cut.size() / 2);
    QFile cutOut(shots + u'/' + cutFile);
    ASSERT_TRUE(cutOut.open(QIODevice::WriteOnly));
    cutOut.write(cut);
    cutOut.close();
    // Written compactly: the program's own save writes the document indented, so a save shows.
    const QByteArray written = QStringLiteral(R"({"shots":[{"id":"%1","file":"%2"},{"id":"%3","file":"%4"}]})")
                                   .arg(goodFile.chopped(4), goodFile, cutFile.chopped(4), cutFile)
                                   .toUtf8();
    QFile document(trayFolder() + QStringLiteral("/tray.json"));
    ASSERT_TRUE(document.open(QIODevice::WriteOnly));
    document.write(written);
    document.close();

    ASSERT_TRUE(session.relaunch(uiLimitMs)) << log();
    const auto stored = [this] {
        QFile file(trayFolder() + QStringLiteral("/tray.json"));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return stored() != written; }, uiLimitMs)) << "no save came\n" << log();
    const QJsonArray records = QJsonDocument::fromJson(stored()).object().value(QStringLiteral("shots")).toArray();
    ASSERT_EQ(records.size(), 2) << stored().toStdString();
    EXPECT_EQ(records.at(0).toObject().value(QStringLiteral("file")).toString(), goodFile);
    EXPECT_EQ(records.at(1).toObject().value(QStringLiteral("file")).toString(), cutFile);
    QFile kept(shots + u'/' + cutFile);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly)) << "the cut image was deleted";
    EXPECT_EQ(kept.readAll(), cut);

    // The window shows the one that reads.
    ASSERT_TRUE(session.openControlPanel(uiLimitMs)) << log();
    ASSERT_TRUE(clickButton(QStringLiteral("Edit images (1)"))) << shown() << "\n" << log();
    ASSERT_TRUE(waitForTrayCount(1)) << shown() << "\n" << log();
}
