/*
 * Drives the program under test as a user would: it finds what to click in the program's
 * accessibility tree and sends the clicks and keys through xdotool. startBus() comes before
 * launch(), because launch() reaches the accessibility bus through the private session bus.
 * launch() and relaunch() both end in findRunningApp(), which sets `root`, the node where later
 * searches begin. Places of elements come from the tree, while the tray icon and the window
 * rectangles come from `app`. A failing step returns at once with a message that says what was
 * missing.
 */
#include "support/desktop/AccessibleApp.h"

#include "support/XSession.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QProcess>
#include <QTest>

#include <algorithm>
#include <optional>
#include <string>

namespace vantrel::test {

::testing::AssertionResult AccessibleApp::startBus()
{
    if (!app.isValid())
        return ::testing::AssertionFailure() << "no temporary home for the program";
    if (!bus.start())
        return ::testing::AssertionFailure() << bus.error().toStdString();
    // The address exists only once the bus has started, and the program must have it in its
    // environment before launch() starts it.
    app.setEnvironment(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
    // Qt puts its widgets on the accessibility bus only when asked to.
    app.setEnvironment(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult AccessibleApp::launch(const QJsonObject& defaults, int limitMs)
{
    // insert() replaces an existing key, so a caller that passes "onboarding.completed": false
    // overrides this entry.
    QJsonObject stored{{"onboarding.completed", QJsonObject{{"type", "bool"}, {"value", true}}}};
    for (auto it = defaults.begin(); it != defaults.end(); ++it) {
        const QJsonValue value = it.value();
        // An object is an entry with its type already given, e.g. {"type": "data", "value": …}.
        if (value.isObject()) {
            stored.insert(it.key(), value);
            continue;
        }
        // Plain values are wrapped: true becomes {"type": "bool", "value": true} and "png" becomes
        // {"type": "string", "value": "png"}. Whatever is not a bool gets the type string, so
        // other types need the object form above.
        const QString type = value.isBool() ? QStringLiteral("bool") : QStringLiteral("string");
        stored.insert(it.key(), QJsonObject{{"type", type}, {"value", value}});
    }
    if (!app.storeDefaults(QJsonDocument(stored).toJson()))
        return ::testing::AssertionFailure() << "the defaults could not be stored";
    if (!app.start())
        return ::testing::AssertionFailure() << app.log().toStdString();
    if (!tree.connect(bus.connection()))
        return ::testing::AssertionFailure() << tree.error().toStdString();
    return findRunningApp(limitMs);
}

::testing::AssertionResult AccessibleApp::relaunch(int limitMs)
{
    if (app.isRunning())
        return ::testing::AssertionFailure() << "the program still runs";
    if (!app.start())
        return ::testing::AssertionFailure() << app.log().toStdString();
    // The tree keeps the connection made in launch(). Only `root` has to be found anew, since the
    // new process has another pid and another name on the bus.
    return findRunningApp(limitMs);
}

::testing::AssertionResult AccessibleApp::findRunningApp(int limitMs)
{
    // The result is dropped on purpose of the search: a pointer that did not move does not fail
    // the launch by itself.
    xdotool({"mousemove", "600", "400"});
    const auto found = tree.waitForApplication(app.processId(), limitMs);
    if (!found)
        return ::testing::AssertionFailure() << "the program never showed up on the accessibility bus; its log:\n"
                                             << app.log().toStdString();
    // Elements kept from an earlier run still name the old process's connection, so look them up
    // again from the new root.
    root = *found;
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult AccessibleApp::openControlPanel(int limitMs)
{
    // A showing Quit button stands for an open panel. The search skips hidden objects, so the
    // button of a hidden panel does not match.
    const auto quit = [](const AccessibleElement& e) { return e.role == "push button" && e.name == "Quit"; };
    if (tree.find(root, quit))
        return ::testing::AssertionSuccess();
    std::optional<QRect> icon;
    // Looks for the icon afresh and notes its rectangle as a side effect of the window test. The
    // reset keeps a place from an earlier search from being clicked.
    const auto findIcon = [&](int within) {
        icon.reset();
        return app.waitForWindow(
            [&](const QRect& w) {
                if (isDockedTrayIcon(w))
                    icon = w;
                return icon.has_value();
            },
            within);
    };
    const bool docked = findIcon(limitMs);
    if (!docked) {
        std::string windows;
        for (const QRect& w : app.visibleWindows())
            windows +=
                QStringLiteral(" %1,%2 %3x%4").arg(w.x()).arg(w.y()).arg(w.width()).arg(w.height()).toStdString();
        return ::testing::AssertionFailure() << "the tray icon never docked; running: " << app.isRunning() << ", exit "
                                             << app.exitCode() << ", windows:" << windows;
    }
    // The panel hides when it loses the focus: a window the window manager activates just
    // after the click (say, the one under a mode that has just closed) hides it again, so a
    // panel that does not show is clicked open once more, as a user would.
    QElapsedTimer waited;
    waited.start();
    // The body runs at least once, so even a limit used up by the search for the icon allows one
    // click.
    do {
        if (auto clicked = clickAt(icon->center()); !clicked)
            return clicked;
        // One click gets at most 5 s to show the panel. With 12000 ms and an icon found at once
        // each time, two tries take about 5400 ms each and the third gets the remaining 1200 ms. A
        // negative remainder is clamped to 0, which still checks the tree once.
        const int left = int(limitMs - waited.elapsed());
        if (tree.waitFor(root, quit, std::clamp(left, 0, 5000)))
            return ::testing::AssertionSuccess();
        // Past the moment in which a click on the icon only ends the panel's closing.
        QTest::qWait(400);
        // The icon may have moved meanwhile, so the next click needs its new rectangle; without
        // one there is nothing to click.
        if (!findIcon(std::max(0, int(limitMs - waited.elapsed()))))
            break;
    } while (waited.elapsed() < limitMs);
    return ::testing::AssertionFailure() << "the control panel did not open";
}

::testing::AssertionResult AccessibleApp::clickOn(const AccessibleElement& element, int button) const
{
    // An empty rectangle means either that the call failed or that the object has no size; both
    // are refused, as there is no middle to click.
    const QRect box = tree.extents(element.node);
    if (box.isEmpty())
        return ::testing::AssertionFailure() << element.name.toStdString() << " has no place on screen";
    return clickAt(box.center(), button);
}

::testing::AssertionResult AccessibleApp::clickWhenSettled(const AccessibleElement& element, int limitMs,
                                                           bool insideAWindow) const
{
    // Starts empty, so the first reading can't count as settled. With readings of empty, 80x24 at
    // 10,10 and the same again, the third one settles.
    QRect box;
    const bool settled = QTest::qWaitFor(
        [&] {
            const QRect now = tree.extents(element.node);
            const bool same = !now.isEmpty() && now == box;
            // Updated before any return, so each pass compares with the one just before it and the
            // click below uses the latest reading.
            box = now;
            if (!same || !insideAWindow)
                return same;
            const QList<QRect> windows = app.visibleWindows();
            // The whole box must lie within a single window; touching its edges is allowed.
            return std::ranges::any_of(windows, [&](const QRect& w) { return w.contains(box); });
        },
        limitMs);
    if (!settled)
        return ::testing::AssertionFailure() << element.name.toStdString() << " never settled on screen";
    return clickAt(box.center());
}

::testing::AssertionResult AccessibleApp::clickButton(const QString& name, int limitMs) const
{
    // The name must match exactly; among several such buttons the first in tree order is taken.
    const auto button = tree.waitFor(
        root, [&](const AccessibleElement& e) { return e.role == "push button" && e.name == name; }, limitMs);
    if (!button)
        return ::testing::AssertionFailure() << "no button " << name.toStdString() << " shows";
    return clickOn(*button);
}

::testing::AssertionResult AccessibleApp::annotateFromCard(const AccessibleElement& more, QRect& canvas, int limitMs)
{
    // Taken before the click, since the menu is recognised only as a rectangle that was not in
    // this list.
    const QList<QRect> windowsBefore = app.visibleWindows();
    if (auto clicked = clickWhenSettled(more, limitMs); !clicked)
        return clicked;
    if (!app.waitForWindow([&](const QRect& w) { return !windowsBefore.contains(w); }, limitMs))
        return ::testing::AssertionFailure() << "the card's menu did not open";
    // Copy, Show in File Manager, Annotate: the menu opens with none chosen.
    if (auto picked = xdotool({"key", "Down", "Down", "Down", "Return"}); !picked)
        return picked;
    // Depth 0 means a direct child of the application's root, so an inner object with the same
    // name is not mistaken for the window.
    const auto window = tree.waitFor(
        root, [](const AccessibleElement& e) { return e.depth == 0 && e.name == QStringLiteral("Annotate image"); },
        limitMs);
    if (!window)
        return ::testing::AssertionFailure() << "the markup window did not open";
    // Searching from the window's own node keeps the match inside this window.
    const auto area = tree.waitFor(
        window->node, [](const AccessibleElement& e) { return e.name == QStringLiteral("Annotation canvas"); },
        limitMs);
    if (!area)
        return ::testing::AssertionFailure() << "the markup window shows no canvas";
    // `canvas` is written only here, so a failure in an earlier step leaves the caller's value as
    // it was.
    canvas = tree.extents(area->node);
    if (canvas.isEmpty())
        return ::testing::AssertionFailure() << "the canvas has no place on screen";
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult AccessibleApp::activateWindowNamed(const QString& titlePattern, int limitMs) const
{
    // A window that has just been asked to show may not be mapped yet.
    QByteArray window;
    (void)QTest::qWaitFor(
        [&] {
            QProcess search;
            search.start(QStringLiteral("xdotool"), {"search", "--onlyvisible", "--name", titlePattern});
            // xdotool prints one window id per line, and the first is taken: "123\n456\n" gives
            // "123". No output gives an empty id, which makes the wait try again.
            if (search.waitForFinished(limitMs))
                window = search.readAllStandardOutput().split('\n').value(0).trimmed();
            return !window.isEmpty();
        },
        limitMs);
    if (window.isEmpty())
        return ::testing::AssertionFailure() << "no window of the program is titled " << titlePattern.toStdString();
    return xdotool({"windowactivate", "--sync", QString::fromLatin1(window)});
}

std::string AccessibleApp::showingTree() const
{
    // Each line is indented by two spaces per level, so a Quit button at depth 2 reads `    push
    // button "Quit"`. Depths 0 to 2 are printed to keep the message short, though the whole
    // showing tree is still read.
    std::string text;
    for (const AccessibleElement& e : tree.showing(root))
        if (e.depth < 3)
            text += "\n" + std::string(size_t(2 * e.depth), ' ') + e.role.toStdString() + " \"" + e.name.toStdString()
                    + "\"";
    return text;
}

} // namespace vantrel::test
