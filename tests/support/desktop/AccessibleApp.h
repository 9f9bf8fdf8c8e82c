#pragma once

#include "support/AppProcess.h"
#include "support/desktop/DesktopBus.h"

#include <QJsonObject>
#include <QString>

#include <gtest/gtest.h>

namespace vantrel::test {

// The real program on a session bus of the test's own, read through its accessibility tree:
// what an end-to-end test clicks, it finds there. The bus starts first (stand-ins register on
// it), then launch() starts the program with the first-run guide finished.
class AccessibleApp {
public:
    explicit AccessibleApp(QString binary) : app(std::move(binary)) {}

    // Starts the bus and points the program at it, with its widgets on the accessibility bus.
    ::testing::AssertionResult startBus();
    // Starts the program with `defaults` (key → bool or string value, or an entry object with its
    // "type" and "value") besides a finished first-run guide, and finds it in the accessibility tree.
    ::testing::AssertionResult launch(const QJsonObject& defaults, int limitMs);
    // Starts the program again once it has ended, on the home and defaults its last run left,
    // and finds the new process in the accessibility tree.
    ::testing::AssertionResult relaunch(int limitMs);

    // Opens the control panel with a click on the tray icon, as a user does; succeeds at once
    // when it shows already (a click on the icon would close it).
    ::testing::AssertionResult openControlPanel(int limitMs);
    // Clicks the middle of `element` with `button`.
    ::testing::AssertionResult clickOn(const AccessibleElement& element, int button = 1) const;
    // Clicks the middle of `element` once its place on screen has settled: the same in two
    // readings in a row and inside one of the program's mapped windows (a window that has just
    // been shown may not be mapped yet, or be laid out once more).
    // `insideAWindow` false skips the window check, for a window whose client area the X
    // server lists a little off where its frame put it.
    ::testing::AssertionResult clickWhenSettled(const AccessibleElement& element, int limitMs,
                                                bool insideAWindow = true) const;
    // Clicks the showing push button named `name`.
    ::testing::AssertionResult clickButton(const QString& name, int limitMs) const;
    // Picks Annotate in the menu of a screenshot's card (`more`, its "⋯" button) and waits for
    // the markup window's canvas; `canvas` is then its place on screen.
    ::testing::AssertionResult annotateFromCard(const AccessibleElement& more, QRect& canvas, int limitMs);
    // Activates the first visible X window whose name matches `titlePattern` (a regular
    // expression), as the window manager does for a click on its title bar.
    ::testing::AssertionResult activateWindowNamed(const QString& titlePattern, int limitMs) const;

    // The showing windows and what they hold, for failure messages.
    std::string showingTree() const;

    PrivateSessionBus bus;
    AppProcess app;
    AccessibilityTree tree;
    AccessibleNode root;

private:
    // Finds the running program in the accessibility tree (the pointer moved off the panel's
    // corner first) and makes it `root`.
    ::testing::AssertionResult findRunningApp(int limitMs);
};

} // namespace vantrel::test
