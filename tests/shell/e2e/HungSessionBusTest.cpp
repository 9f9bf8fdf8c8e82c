// The real program on a session bus that takes every connection and never answers (a hung bus
// daemon): the launch still reaches its tray icon, says why it does without the bus, and a
// quit ends the program. Qt's own first use of such a bus never returns. What the program
// starts still gets the session's address.
#include "support/AppProcess.h"
#include "support/FileBytes.h"
#include "support/XSession.h"
#include "support/desktop/SilentBus.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>

using vantrel::test::AppProcess;
using vantrel::test::isDockedTrayIcon;
using vantrel::test::readBytes;
using vantrel::test::SilentBus;
using vantrel::test::writeExecutable;
using vantrel::test::xdotool;

namespace {

// Limits for a broken run, not timing checks: on a hung bus the launch waited for good.
constexpr int hungBusLimitMs = 60000;
// An action's program starts within a few seconds: only a program that waits for the bus
// for good fails this.
constexpr int startedLimitMs = 30000;

// The middles of the buttons along the row at `y` of the screenshot card in `window` (its
// stack's client area), left to right: Open, Edit, the "⋯" menu, then the close mark. The card
// sits 6 px inside the stack, and its buttons start 10 px past the 92 px thumbnail; between
// them the card's own colour shows.
QList<QPoint> cardButtons(const QRect& window, int y)
{
    const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    const int firstButton = window.left() + 6 + 10 + 92 + 10;
    const QColor card = screen.pixelColor(firstButton - 5, y);
    const auto differs = [&](int x) {
        const QColor c = screen.pixelColor(x, y);
        return std::abs(c.red() - card.red()) + std::abs(c.green() - card.green()) + std::abs(c.blue() - card.blue())
               > 12;
    };
    QList<QPoint> middles;
    for (int x = firstButton - 2; x < window.right() - 6; ++x) {
        if (!differs(x))
            continue;
        const int start = x;
        while (x < window.right() - 6 && differs(x))
            ++x;
        middles.append(QPoint((start + x) / 2, y));
    }
    return middles;
}

} // namespace

TEST(HungSessionBus, TheLaunchReachesItsTrayIconAndAQuitEndsIt)
{
    SilentBus bus;
    ASSERT_TRUE(bus.isListening());
    AppProcess app(QStringLiteral(VANTREL_BINARY));
    ASSERT_TRUE(app.isValid());
    app.setEnvironment(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());

    ASSERT_TRUE(app.start(hungBusLimitMs)) << app.log().toStdString();
    EXPECT_TRUE(app.log().contains(QStringLiteral("did not answer"))) << app.log().toStdString();
    EXPECT_TRUE(app.waitForWindow(isDockedTrayIcon, hungBusLimitMs)) << "the icon never docked\n"
                                                                     << app.log().toStdString();

    app.sendSignal(SIGTERM);
    ASSERT_TRUE(app.waitForExit(hungBusLimitMs)) << app.log().toStdString();
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit) << app.log().toStdString();
    EXPECT_EQ(app.exitCode(), 0) << app.log().toStdString();
}

// With the bus set aside, the screenshot card's Open and Show in File Manager start the
// desktop's opener (a stand-in first on PATH) at once, and it gets the session's address, not
// the one this run points itself at. The card is found through X and clicked at its buttons,
// since the program shows nothing on the accessibility bus without a session bus that answers.
TEST(HungSessionBus, TheCardsOpenAndShowInFileManagerStartTheOpenerOnTheSessionsBus)
{
    VANTREL_REQUIRE_X();
    SilentBus bus;
    ASSERT_TRUE(bus.isListening());
    QTemporaryDir tools;
    ASSERT_TRUE(tools.isValid());
    const QString opened = tools.filePath(QStringLiteral("opened"));
    const QString opener = tools.filePath(QStringLiteral("xdg-open"));
    ASSERT_TRUE(writeExecutable(
        opener, QStringLiteral("#!/bin/sh\nprintf '%s %s\\n' \"$DBUS_SESSION_BUS_ADDRESS\" \"$1\" >> '%1'\n")
                    .arg(opened)
                    .toUtf8()));
    AppProcess app(QStringLiteral(VANTREL_BINARY));
    ASSERT_TRUE(app.isValid());
    app.setEnvironment(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
    app.setEnvironment(QStringLiteral("PATH"), tools.path() + QLatin1Char(':') + qEnvironmentVariable("PATH"));
    ASSERT_TRUE(app.storeDefaults(R"({"onboarding.completed": {"type": "bool", "value": true}})"));
    ASSERT_TRUE(app.start(hungBusLimitMs)) << app.log().toStdString();
    ASSERT_TRUE(app.log().contains(QStringLiteral("did not answer"))) << app.log().toStdString();
    ASSERT_TRUE(app.waitForWindow(isDockedTrayIcon, hungBusLimitMs)) << "the icon never docked";

    // A full-screen screenshot, saved at once, shows its card at the bottom right.
    const QList<QRect> before = app.visibleWindows();
    ASSERT_TRUE(xdotool({"key", "ctrl+alt+4"}));
    QStringList shots;
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !(shots = app.files(QStringLiteral("*.png"))).isEmpty(); }, hungBusLimitMs))
        << app.log().toStdString();
    QRect stack;
    ASSERT_TRUE(app.waitForWindow(
        [&](const QRect& w) {
            stack = w;
            return !before.contains(w);
        },
        hungBusLimitMs));
    // The card's buttons, once it has laid itself out with the saved file's name: their row's
    // middle is 27 px above the stack's bottom (6 px of stack, 10 of card, half a button).
    QList<QPoint> buttons;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            buttons = cardButtons(stack, stack.bottom() - 27);
            return buttons.size() >= 4;
        },
        hungBusLimitMs));
    const QString shot = shots.first();
    const QByteArray session = bus.address().toUtf8();
    const auto openedLines = [&] { return readBytes(opened).split('\n').size() - 1; };

    ASSERT_TRUE(vantrel::test::clickAt(buttons[0]));
    ASSERT_TRUE(QTest::qWaitFor([&] { return openedLines() == 1; }, startedLimitMs)) << "Open started no opener\n"
                                                                                     << app.log().toStdString();
    EXPECT_EQ(readBytes(opened).toStdString(),
              (session + ' ' + QUrl::fromLocalFile(shot).toEncoded() + '\n').toStdString());

    // The menu opens with none chosen: Copy, then Show in File Manager. Without a bus, the
    // file's folder is opened.
    const QList<QRect> beforeMenu = app.visibleWindows();
    ASSERT_TRUE(vantrel::test::clickAt(buttons[2]));
    ASSERT_TRUE(app.waitForWindow([&](const QRect& w) { return !beforeMenu.contains(w); }, hungBusLimitMs))
        << "the card's menu did not open";
    ASSERT_TRUE(xdotool({"key", "Down", "Down", "Return"}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return openedLines() == 2; }, startedLimitMs))
        << "Show in File Manager started no opener\n"
        << app.log().toStdString();
    EXPECT_EQ(readBytes(opened).split('\n').value(1).toStdString(),
              (session + ' ' + QUrl::fromLocalFile(QFileInfo(shot).absolutePath()).toEncoded()).toStdString());

    app.sendSignal(SIGTERM);
    ASSERT_TRUE(app.waitForExit(hungBusLimitMs)) << app.log().toStdString();
    EXPECT_EQ(app.exitCode(), 0) << app.log().toStdString();
}
