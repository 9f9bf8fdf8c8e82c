/*
 * Checks an annotation mode end to end: one controller holds the tool, the selection, the draft
 * and the item store, and builds on-screen panels only while the mode is active. Some tests read
 * that state alone or call the controller's static rules; others open real X windows and send
 * input either through Qt or through the X server. In those, activation comes first, then a wait
 * for the window to be exposed, then the input, and then a wait for its effect, because X delivers
 * events asynchronously. Panels taken from a controller are borrowed: panels() is null as soon as
 * the mode ends, while the widgets themselves may live a little longer.
 */
#include "annotation/markup/AnnotationItemBar.h"
#include "annotation/screen/AnnotationCanvasView.h"
#include "annotation/screen/AnnotationController.h"
#include "annotation/screen/AnnotationPanels.h"
#include "annotation/screen/AnnotationToolbarView.h"
#include "annotation/screen/MovableItemView.h"

#include "../annotation/AnnotationItemFixtures.h"

#include "platform/GlobalShortcuts.h"
#include "platform/MacKeyCodes.h"
#include "platform/InputCatcher.h"
#include "platform/WindowShape.h"
#include "support/AnnotationStoreHistory.h"
#include "support/TempDefaults.h"
#include "support/XSession.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QColorDialog>
#include <QMouseEvent>
#include <QPointer>
#include <QProcess>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

using namespace vantrel;

namespace {

// GoogleTest builds a new fixture object for each test, so the defaults helper exists before the
// body runs and outlives the controllers declared in it.
class AnnotationControllerTest : public ::testing::Test {
protected:
    test::TempDefaults temp;
};

// Opens the panels and waits until the canvas is on screen; null when it does not come.
AnnotationPanels* openPanels(AnnotationController& controller)
{
    // The returned pointer stays the controller's and must not be used after deactivate(). Only
    // the canvas is waited for here; a test that clicks the toolbar has to wait for that window as
    // well.
    controller.activate();
    AnnotationPanels* panels = controller.panels();
    // The timeout is an upper limit in milliseconds; the wait returns as soon as the window is
    // exposed.
    if (!panels || !QTest::qWaitForWindowExposed(panels->canvasPanel(), 20000))
        return nullptr;
    return panels;
}

} // namespace

TEST_F(AnnotationControllerTest, StartsInactiveWithItsDefaultHotKeyRegistered)
{
    AnnotationController controller{UserDefaults::standard()};
    EXPECT_FALSE(controller.isActive());
    EXPECT_FALSE(controller.isCapturingMouse());
    // The same combination is checked as a key code, as modifier bits and as the text shown to the
    // user, so the three forms cannot drift apart unnoticed.
    EXPECT_EQ(controller.annotationHotKey().keyCode, MacKeyCodes::Keys::A);
    EXPECT_EQ(controller.annotationHotKey().carbonModifiers, 0x900u);
    EXPECT_EQ(controller.annotationHotKey().display, "Ctrl+Alt+A");
    EXPECT_EQ(controller.hotKey().hotKeyId().number, 2u);
    EXPECT_TRUE(controller.isAnnotationHotKeyRegistered());
}

TEST_F(AnnotationControllerTest, TheHotKeyOpensThePanelsClosesThemAndShowsTheSameDrawingAgain)
{
    VANTREL_REQUIRE_X();
    AnnotationController controller{UserDefaults::standard()};
    // The spy has to exist before the first activation, or the change count at the end would come
    // out one short.
    QSignalSpy active(&controller, &AnnotationController::isActiveChanged);
    // Calling the hot key's callback directly runs the controller's handler without a real key
    // grab. It is checked first because the next line would otherwise call an unset callback.
    ASSERT_TRUE(controller.hotKey().onFire);
    controller.hotKey().onFire();
    ASSERT_TRUE(controller.isActive());
    EXPECT_TRUE(controller.isCapturingMouse());
    AnnotationPanels* panels = controller.panels();
    ASSERT_NE(panels, nullptr);
    for (QWidget* panel : {panels->canvasPanel(), panels->chromePanel(), panels->toolbarPanel()})
        ASSERT_TRUE(QTest::qWaitForWindowExposed(panel, 20000)) << panel->objectName().toStdString();

    // Canvas and chrome cover the screen under the pointer; the toolbar sits centred, 24 above
    // the bottom of the available area, its dead zone 16 around it in canvas coordinates.
    QScreen* screen = panels->screen();
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(panels->canvasPanel()->geometry(), screen->geometry());
    EXPECT_EQ(panels->chromePanel()->geometry(), screen->geometry());
    const QRect toolbar = panels->toolbarPanel()->geometry();
    const QRect available = screen->availableGeometry();
    // QRect::center() rounds to whole pixels, so an odd difference between the two widths can
    // shift the centres by one.
    EXPECT_LE(std::abs(toolbar.center().x() - available.center().x()), 1);
    // QRect::bottom() is top + height - 1, hence the + 1 on both sides. With an available area
    // 1040 high starting at 0 and a toolbar 64 high, the toolbar's top is 952 and both sides are
    // 1016.
    EXPECT_EQ(toolbar.bottom() + 1, available.bottom() + 1 - 24);
    // Panel geometry is in global coordinates, and the dead zone is relative to the canvas, whose
    // origin is the screen's corner. On a screen starting at x = 1920 the toolbar is therefore
    // shifted left by 1920 before the margin is added.
    EXPECT_EQ(controller.toolbarDeadZone(),
              QRectF(toolbar.translated(-screen->geometry().topLeft())).adjusted(-16, -16, 16, 16));

    // No compositing manager on this server: the shaped form, with the input window mapped
    // under the canvas.
    EXPECT_TRUE(controller.isShapedForm());
    ASSERT_NE(panels->inputCatcher(), nullptr);
    EXPECT_TRUE(panels->inputCatcher()->isMapped());
    EXPECT_FALSE(panels->canvasPanel()->testAttribute(Qt::WA_TranslucentBackground));

    // An item and a tool other than the default are set while the panels are open, so finding them
    // after reopening shows that they live in the controller and not in the panels.
    const AnnotationItem arrow = test::sampleItem(AnnotationKind::arrow, {QPointF(10, 10), QPointF(90, 40)});
    controller.store().add(arrow);
    controller.setTool(AnnotationTool::pen);

    // The same callback now closes: what it does depends on whether the mode is active.
    controller.hotKey().onFire();
    EXPECT_FALSE(controller.isActive());
    EXPECT_FALSE(controller.isCapturingMouse());
    EXPECT_EQ(controller.panels(), nullptr);
    EXPECT_TRUE(controller.toolbarDeadZone().isEmpty());

    controller.hotKey().onFire();
    ASSERT_TRUE(controller.isActive());
    EXPECT_EQ(controller.tool(), AnnotationTool::pen);
    EXPECT_EQ(controller.store().items(), QList<AnnotationItem>{arrow});
    // Three changes: opened, closed, opened again.
    EXPECT_EQ(active.count(), 3);
    controller.deactivate();
}

TEST_F(AnnotationControllerTest, PassThroughLetsTheCanvasIgnoreInputAndTakesTheInputWindowAway)
{
    VANTREL_REQUIRE_X();
    AnnotationController controller{UserDefaults::standard()};
    AnnotationPanels* panels = openPanels(controller);
    ASSERT_NE(panels, nullptr);
    // Taken before the tool changes, so that the later checks read the flags of this very window
    // and can tell whether it was replaced.
    QWindow* canvas = panels->canvasPanel()->windowHandle();
    ASSERT_NE(canvas, nullptr);

    // Pass-through gives up the mouse without ending the mode: the panels stay, and only the input
    // side is switched. The canvas flag and the input window have to change together, since either
    // one alone would still catch clicks.
    controller.setTool(AnnotationTool::passThrough);
    EXPECT_TRUE(controller.isActive());
    EXPECT_FALSE(controller.isCapturingMouse());
    EXPECT_TRUE(canvas->flags().testFlag(Qt::WindowTransparentForInput));
    EXPECT_FALSE(panels->inputCatcher()->isMapped());
    // The native window is kept: the flag is set in place.
    EXPECT_EQ(panels->canvasPanel()->windowHandle(), canvas);

    controller.setTool(AnnotationTool::pen);
    EXPECT_TRUE(controller.isCapturingMouse());
    EXPECT_FALSE(canvas->flags().testFlag(Qt::WindowTransparentForInput));
    EXPECT_TRUE(panels->inputCatcher()->isMapped());
    controller.deactivate();
}

TEST_F(AnnotationControllerTest, ARightClickOnTheCanvasPassesTheMouseThrough)
{
    VANTREL_REQUIRE_X();
    AnnotationController controller{UserDefaults::standard()};
    // The tool is chosen before activation, so the panels come up already capturing the mouse.
    controller.setTool(AnnotationTool::pen);
    controller.activate();
    AnnotationPanels* panels = controller.panels();
    ASSERT_NE(panels, nullptr);
    for (QWidget* panel : {panels->canvasPanel(), panels->toolbarPanel()})
        ASSERT_TRUE(QTest::qWaitForWindowExposed(panel, 20000));
    // Nothing is drawn there: in the shaped form the press reaches the input window, which
    // hands it to the canvas.
    const QPoint empty = panels->screen()->geometry().topLeft() + QPoint(300, 200);
    // X numbers the right button 3. The click is given in global coordinates, which is why the
    // screen's corner was added to the point above.
    ASSERT_TRUE(test::clickAt(empty, 3));
    // The click travels through the X server and back into the event loop, so the tool changes
    // some time after clickAt() returns.
    EXPECT_TRUE(QTest::qWaitFor([&] { return controller.tool() == AnnotationTool::passThrough; }, 20000));
    EXPECT_FALSE(controller.isCapturingMouse());
    controller.deactivate();
}

TEST_F(AnnotationControllerTest, ACompositingManagerStartingOrStoppingRebuildsThePanelsInTheOtherForm)
{
    VANTREL_REQUIRE_X();
    AnnotationController controller{UserDefaults::standard()};
    controller.setTool(AnnotationTool::rectangle);
    const AnnotationItem arrow = test::sampleItem(AnnotationKind::arrow, {QPointF(10, 10), QPointF(90, 40)});
    controller.store().add(arrow);
    controller.activate();
    // Needed as a starting point: if the form were already the composited one, the wait below
    // would succeed without any change having happened.
    ASSERT_TRUE(controller.isShapedForm());

    QProcess compositor;
    compositor.start(QStringLiteral("xcompmgr"), {});
    ASSERT_TRUE(compositor.waitForStarted(20000));
    // Kept in a variable instead of asserted, so that a wait that fails still goes on to stop the
    // compositor below.
    const bool composited = QTest::qWaitFor([&] { return !controller.isShapedForm(); }, 60000);
    EXPECT_TRUE(composited);
    if (composited) {
        // Fetched again after the change, because the panels of the former form have been
        // replaced. The new ones have no input window and use a translucent canvas, while mode,
        // tool and items carry over.
        AnnotationPanels* panels = controller.panels();
        ASSERT_NE(panels, nullptr);
        EXPECT_FALSE(panels->isShaped());
        EXPECT_EQ(panels->inputCatcher(), nullptr);
        EXPECT_TRUE(panels->canvasPanel()->testAttribute(Qt::WA_TranslucentBackground));
        EXPECT_TRUE(controller.isActive());
        EXPECT_TRUE(controller.isCapturingMouse());
        EXPECT_EQ(controller.tool(), AnnotationTool::rectangle);
        EXPECT_EQ(controller.store().items(), QList<AnnotationItem>{arrow});
    }

    compositor.terminate();
    ASSERT_TRUE(compositor.waitForFinished(20000));
    // Stopping the compositor has to bring the shaped form back, input window included, with the
    // store still untouched.
    EXPECT_TRUE(QTest::qWaitFor([&] { return controller.isShapedForm(); }, 60000));
    ASSERT_NE(controller.panels(), nullptr);
    EXPECT_NE(controller.panels()->inputCatcher(), nullptr);
    EXPECT_EQ(controller.store().items(), QList<AnnotationItem>{arrow});
    controller.deactivate();
}

TEST_F(AnnotationControllerTest, UpdateHotKeyStoresOrKeepsTheOldOne)
{
    AnnotationController controller{UserDefaults::standard()};
    // Differs from the default key, so the load below, which falls back to the default when
    // nothing is stored, can only match if the update was written.
    const HotKeyCombo combo = HotKeyCombo::make(MacKeyCodes::Keys::D, HotKeyCombo::optionCommandMask);
    ASSERT_TRUE(controller.updateAnnotationHotKey(combo));
    EXPECT_EQ(controller.annotationHotKey(), combo);
    EXPECT_EQ(HotKeyCombo::load(QStringLiteral("annotation"), AnnotationController::defaultHotKey(),
                                UserDefaults::standard()),
              combo);

    // A second registry takes the combination first and must stay alive during the update below:
    // the grab it holds is what makes the controller's registration fail.
    GlobalShortcuts otherProgram;
    ASSERT_TRUE(otherProgram.add(MacKeyCodes::Keys::K, HotKeyCombo::optionCommandMask).has_value());
    EXPECT_FALSE(
        controller.updateAnnotationHotKey(HotKeyCombo::make(MacKeyCodes::Keys::K, HotKeyCombo::optionCommandMask)));
    // A refused update leaves three things as they were: the combination in use, its registration
    // and the stored value. Registering the new key and dropping the old one without going back on
    // failure would leave the user with no hot key.
    EXPECT_EQ(controller.annotationHotKey(), combo);
    EXPECT_TRUE(controller.isAnnotationHotKeyRegistered());
    EXPECT_EQ(HotKeyCombo::load(QStringLiteral("annotation"), AnnotationController::defaultHotKey(),
                                UserDefaults::standard()),
              combo);

    // Disabling gives up the registration but not the combination, so enabling again registers the
    // chosen key and not the default.
    controller.setHotKeyEnabled(false);
    EXPECT_FALSE(controller.isAnnotationHotKeyRegistered());
    controller.setHotKeyEnabled(true);
    EXPECT_TRUE(controller.isAnnotationHotKeyRegistered());
    EXPECT_EQ(controller.hotKey().combo(), combo);
}

TEST_F(AnnotationControllerTest, TheMouseModeFollowsTheToolAndTheActiveState)
{
    // These rules are static and need no controller. The mouse is captured only if the mode is
    // active and the tool is not pass-through: (true, pen) gives true, while (true, passThrough)
    // and (false, pen) give false.
    for (AnnotationTool tool : allAnnotationTools) {
        SCOPED_TRACE(rawValue(tool).toStdString());
        const bool passThrough = tool == AnnotationTool::passThrough;
        EXPECT_EQ(AnnotationController::passesClicksThrough(tool), passThrough);
        EXPECT_EQ(AnnotationController::capturesMouse(true, tool), !passThrough);
        EXPECT_FALSE(AnnotationController::capturesMouse(false, tool));
        EXPECT_EQ(AnnotationController::keepsSelection(tool), tool == AnnotationTool::select);
    }
}

TEST_F(AnnotationControllerTest, ChoosingAToolOtherThanSelectClearsTheSelection)
{
    AnnotationController controller{UserDefaults::standard()};
    EXPECT_EQ(controller.tool(), AnnotationTool::arrow);
    const QUuid id = QUuid::createUuid();
    QSignalSpy tools(&controller, &AnnotationController::toolChanged);

    controller.setTool(AnnotationTool::select);
    controller.setSelectedItemID(id);
    // Setting the tool that is already chosen changes nothing: the selection stays and no second
    // signal is sent, so the count remains 1.
    controller.setTool(AnnotationTool::select);
    EXPECT_EQ(controller.selectedItemID(), id);
    EXPECT_EQ(tools.count(), 1);

    for (AnnotationTool tool : {AnnotationTool::arrow, AnnotationTool::pen, AnnotationTool::passThrough}) {
        SCOPED_TRACE(rawValue(tool).toStdString());
        // Each round has to go back to select and set the selection anew, because the round before
        // ended with it cleared.
        controller.setTool(AnnotationTool::select);
        controller.setSelectedItemID(id);
        controller.setTool(tool);
        EXPECT_EQ(controller.selectedItemID(), std::nullopt);
        // Inactive, so no tool captures the mouse.
        EXPECT_FALSE(controller.isCapturingMouse());
    }
}

TEST_F(AnnotationControllerTest, DeactivatingClearsTheSelectionAndTheDraftButKeepsToolAndItems)
{
    // The controller is never activated here, so this also fixes that deactivate() does its
    // clearing when the mode is already off.
    AnnotationController controller{UserDefaults::standard()};
    AnnotationItem arrow = test::sampleItem(AnnotationKind::arrow, {QPointF(10, 10), QPointF(90, 40)});
    controller.store().add(arrow);
    controller.setTool(AnnotationTool::select);
    controller.setSelectedItemID(arrow.id);
    controller.setDraft(test::sampleItem(AnnotationKind::pen, {QPointF(1, 1), QPointF(2, 3)}));

    controller.deactivate();
    EXPECT_EQ(controller.selectedItemID(), std::nullopt);
    EXPECT_EQ(controller.draft(), std::nullopt);
    EXPECT_EQ(controller.tool(), AnnotationTool::select);
    EXPECT_EQ(controller.store().items(), QList<AnnotationItem>{arrow});
    EXPECT_FALSE(controller.isActive());
    EXPECT_FALSE(controller.isCapturingMouse());
}

// One row for the static handledArrow(). Where handled is true the expected result is the item at
// index selected, so such a row needs an index of 0 or more.
struct HandledArrowCase {
    const char* name;
    AnnotationTool tool;
    bool drawing;
    int selected; // index into the store's items, -1 for none, -2 for an id no item has
    bool handled;
};

TEST_F(AnnotationControllerTest, HandledArrowIsTheSelectedArrowWhileNothingIsDrawn)
{
    AnnotationStore store;
    // The rows below refer to these items by position, so their order matters: 0 is a straight
    // arrow, 1 an arrow with a single point, 2 a pen stroke and 3 an arrow with a third point.
    store.add(test::sampleItem(AnnotationKind::arrow, {QPointF(10, 10), QPointF(90, 40)}));
    store.add(test::sampleItem(AnnotationKind::arrow, {QPointF(10, 10)}));
    store.add(test::sampleItem(AnnotationKind::pen, {QPointF(10, 10), QPointF(90, 40)}));
    store.add(test::sampleItem(AnnotationKind::arrow, {QPointF(0, 0), QPointF(50, 0), QPointF(25, 20)}));

    const HandledArrowCase cases[] = {
        {"select tool", AnnotationTool::select, false, 0, true},
        {"arrow tool", AnnotationTool::arrow, false, 0, true},
        {"bent arrow", AnnotationTool::select, false, 3, true},
        {"pen tool", AnnotationTool::pen, false, 0, false},
        {"pass-through tool", AnnotationTool::passThrough, false, 0, false},
        {"text tool", AnnotationTool::text, false, 0, false},
        {"while a new stroke is drawn", AnnotationTool::arrow, true, 0, false},
        {"nothing selected", AnnotationTool::select, false, -1, false},
        {"arrow with one point", AnnotationTool::select, false, 1, false},
        {"not an arrow", AnnotationTool::select, false, 2, false},
        {"selected id not in the store", AnnotationTool::select, false, -2, false},
    };
    for (const HandledArrowCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Stays empty for -1. For -2 it gets a new id, which checks that a selection whose item is
        // gone gives no arrow instead of failing.
        std::optional<QUuid> selected;
        if (c.selected >= 0)
            selected = store.items().at(c.selected).id;
        else if (c.selected == -2)
            selected = QUuid::createUuid();
        const auto arrow = AnnotationController::handledArrow(c.tool, c.drawing, selected, store);
        if (c.handled)
            EXPECT_EQ(arrow, store.items().at(c.selected));
        else
            EXPECT_EQ(arrow, std::nullopt);
    }
}

TEST_F(AnnotationControllerTest, HandledArrowReadsTheControllersToolSelectionAndDraft)
{
    AnnotationController controller{UserDefaults::standard()};
    const AnnotationItem arrow = test::sampleItem(AnnotationKind::arrow, {QPointF(10, 10), QPointF(90, 40)});
    controller.store().add(arrow);
    controller.setSelectedItemID(arrow.id);
    // No tool has been set: the default arrow tool is one of the two that show handles.
    EXPECT_EQ(controller.handledArrow(controller.store()), arrow);

    // Any draft counts as drawing, so the selected arrow loses its handles although tool and
    // selection are unchanged.
    controller.setDraft(test::sampleItem(AnnotationKind::arrow, {QPointF(0, 0), QPointF(5, 5)}));
    EXPECT_EQ(controller.handledArrow(controller.store()), std::nullopt);
    // The draft is removed first, so that it cannot be the reason for the empty result after the
    // tool changes.
    controller.setDraft(std::nullopt);
    controller.setTool(AnnotationTool::pen);
    EXPECT_EQ(controller.handledArrow(controller.store()), std::nullopt);
}

TEST_F(AnnotationControllerTest, TheRecordersAreaMovesTheToolbar)
{
    AnnotationController controller{UserDefaults::standard()};
    QSignalSpy changes(&controller, &AnnotationController::recordingAreaChanged);
    const QRect available(0, 0, 1920, 1040);
    // Centred and 24 above the bottom: x = (1920 - 780) / 2 = 570 and y = 1040 - 24 - 64 = 952.
    EXPECT_EQ(controller.toolbarFrame(available, QSize(780, 64)), QRect(570, 952, 780, 64));

    // The usual place, y 952 to 1016, would overlap both the recorded area (500 to 1000) and the
    // control bar (1010 to 1040). The toolbar goes above the area instead: 420 + 64 = 484, which
    // leaves 16 before 500. The second, equal call must not signal again.
    controller.setRecordingArea({QRect(400, 500, 1120, 500), QRect(810, 1010, 300, 30)});
    controller.setRecordingArea({QRect(400, 500, 1120, 500), QRect(810, 1010, 300, 30)});
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(controller.toolbarFrame(available, QSize(780, 64)), QRect(570, 420, 780, 64));

    controller.setRecordingArea({});
    EXPECT_EQ(controller.toolbarFrame(available, QSize(780, 64)), QRect(570, 952, 780, 64));
    EXPECT_EQ(changes.count(), 2);
}

TEST_F(AnnotationControllerTest, TheToolbarsCloseEndsTheModeFromItsOwnClick)
{
    VANTREL_REQUIRE_X();
    AnnotationController controller{UserDefaults::standard()};
    controller.activate();
    AnnotationPanels* panels = controller.panels();
    ASSERT_NE(panels, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panels->toolbarPanel(), 20000));
    // A QPointer turns null when its widget is deleted, which lets the end of the test see the
    // deletion without touching freed memory.
    QPointer<QWidget> toolbar = panels->toolbarPanel();
    QAbstractButton* close = panels->toolbar()->closeButton();
    ASSERT_TRUE(test::clickOn(close));
    // The controller lets go of the panels at once, but the clicked button belongs to the toolbar
    // and is still handling its event; deleting it inside that handler would pull the object from
    // under its own code.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !controller.isActive(); }, 20000));
    EXPECT_EQ(controller.panels(), nullptr);
    // The panels go once the click is over.
    EXPECT_TRUE(QTest::qWaitFor([&] { return toolbar.isNull(); }, 20000));
}

namespace {

// Counts through the press handler alone. QWidget's default double-click handler calls
// mousePressEvent(), so a second click that comes quickly is counted too.
class PressCounter : public QWidget {
public:
    int presses = 0;

protected:
    void mousePressEvent(QMouseEvent*) override { ++presses; }
};

} // namespace

TEST_F(AnnotationControllerTest, TheRecordingsControlBarStaysClickableUnderTheCanvas)
{
    VANTREL_REQUIRE_X();
    // The control bar's stand-in: a window below the canvas where the recorder says its bar is
    // (placed by itself, so that the window manager puts it nowhere else).
    PressCounter bar;
    bar.setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
    bar.setGeometry(800, 60, 300, 40);
    ASSERT_TRUE(test::showAndWait(&bar));

    AnnotationController controller{UserDefaults::standard()};
    controller.setTool(AnnotationTool::pen);
    AnnotationPanels* panels = openPanels(controller);
    ASSERT_NE(panels, nullptr);
    // Only the bar's rectangle is given, with an empty recorded area, so the hole in the canvas
    // comes from the bar alone. It is set after the panels are open, which means existing windows
    // must take the change.
    controller.setRecordingArea({QRect(), bar.geometry()});

    // Input regions are relative to their window, so the bar's global centre is moved by the
    // screen's corner before the lookup. The point (300, 300) lies outside the bar and shows that
    // the rest of the canvas still takes input.
    const auto input = WindowShape::inputRegion(panels->canvasPanel()->winId());
    ASSERT_TRUE(input.has_value());
    const QPoint screenOrigin = panels->screen()->geometry().topLeft();
    EXPECT_FALSE(input->contains(bar.geometry().center() - screenOrigin));
    EXPECT_TRUE(input->contains(QPoint(300, 300)));

    // The input window lies under the canvas and needs the same hole; without it, a click falling
    // through the canvas would stop there and never reach the bar.
    const auto catcherInput = WindowShape::inputRegion(panels->inputCatcher()->winId());
    ASSERT_TRUE(catcherInput.has_value());
    EXPECT_EQ(*catcherInput, *input);
    ASSERT_TRUE(test::clickAt(bar.geometry().center()));
    EXPECT_TRUE(QTest::qWaitFor([&] { return bar.presses == 1; }, 20000));
    // With the pen tool chosen, a click that reached the canvas could have left an item behind.
    EXPECT_TRUE(controller.store().items().isEmpty());

    // Passing through and taking the mouse again keeps the hole.
    controller.setTool(AnnotationTool::passThrough);
    controller.setTool(AnnotationTool::pen);
    const auto again = WindowShape::inputRegion(panels->canvasPanel()->winId());
    ASSERT_TRUE(again.has_value());
    EXPECT_FALSE(again->contains(bar.geometry().center() - screenOrigin));
    // (xdotool's synchronous move waits for a movement: the pointer leaves the bar first.)
    ASSERT_TRUE(test::xdotool({"mousemove", "--sync", "300", "300"}));
    ASSERT_TRUE(test::clickAt(bar.geometry().center()));
    EXPECT_TRUE(QTest::qWaitFor([&] { return bar.presses == 2; }, 20000));

    // Without a recording the canvas takes the whole screen again.
    controller.setRecordingArea({});
    const auto whole = WindowShape::inputRegion(panels->canvasPanel()->winId());
    ASSERT_TRUE(whole.has_value());
    EXPECT_TRUE(whole->contains(bar.geometry().center() - screenOrigin));
    controller.deactivate();
}

TEST_F(AnnotationControllerTest, EndingTheModeMidDragClosesTheDragsUndoStep)
{
    VANTREL_REQUIRE_X();
    AnnotationController controller{UserDefaults::standard()};
    const AnnotationItem rectangle = test::sampleItem(AnnotationKind::rectangle,
                                                      {QPointF(200, 200), QPointF(400, 300)});
    controller.store().add(rectangle);
    // Read after the rectangle was added, so the adding itself is not part of the counts below.
    const int before = test::undoDepth(controller.store());
    controller.setTool(AnnotationTool::select);
    AnnotationPanels* panels = openPanels(controller);
    ASSERT_NE(panels, nullptr);
    QWidget* canvas = panels->canvasPanel();

    // A move of the rectangle by its edge, cut short by the end of the mode.
    QTest::mousePress(canvas->windowHandle(), Qt::LeftButton, {}, QPoint(200, 250));
    QTest::mouseMove(canvas->windowHandle(), QPoint(230, 260));
    QTest::mouseMove(canvas->windowHandle(), QPoint(260, 270));
    // Makes sure the drag really moved the item; otherwise the undo check would say nothing about
    // an interrupted drag.
    ASSERT_NE(controller.store().item(rectangle.id)->points.first(), rectangle.points.first());
    controller.deactivate();
    // Both mouse moves together make one step.
    EXPECT_EQ(test::undoDepth(controller.store()), before + 1);

    // Later edits are steps of their own, not part of the drag that ended.
    controller.store().move(rectangle.id, QPointF(10, 10));
    // Two separate moves add two steps, giving before + 3. If the drag's step were still open,
    // these edits would be merged into it and one undo would take back all of them.
    controller.store().move(rectangle.id, QPointF(20, 20));
    EXPECT_EQ(test::undoDepth(controller.store()), before + 3);
}

TEST_F(AnnotationControllerTest, TheRecorderTellsTheAnnotationsPressesFromOthers)
{
    VANTREL_REQUIRE_X();
    AnnotationController controller{UserDefaults::standard()};
    // Inactive: nothing is the annotation's.
    EXPECT_FALSE(controller.tookMouse(std::nullopt));
    EXPECT_FALSE(controller.tookMouse(1000u));

    controller.activate();
    ASSERT_TRUE(controller.isCapturingMouse());
    // No value stands for an event without a press time. While capturing, the answer is yes
    // whatever the time, even for 1000, which was never noted.
    EXPECT_TRUE(controller.tookMouse(std::nullopt)); // a move while capturing
    EXPECT_TRUE(controller.tookMouse(1000u));

    // The press that handed the mouse back arrives after the switch; later presses of other
    // programs count.
    controller.notePressTaken(5000u);
    controller.setTool(AnnotationTool::passThrough);
    EXPECT_TRUE(controller.tookMouse(5000u));
    EXPECT_FALSE(controller.tookMouse(5001u));
    EXPECT_FALSE(controller.tookMouse(std::nullopt));

    // Only the latest few presses are kept.
    for (quint32 t = 6000; t < 6008; ++t)
        controller.notePressTaken(t);
    // Eight newer presses, 6000 to 6007, have pushed 5000 out, so the list stays bounded and old
    // times cannot claim a press for ever.
    EXPECT_FALSE(controller.tookMouse(5000u));
    EXPECT_TRUE(controller.tookMouse(6007u));
    controller.deactivate();
}

TEST_F(AnnotationControllerTest, AClickOnAnItemLeavesTheKeysWithTheCanvas)
{
    // A press on a sticker or text goes to its view, which takes no focus; the canvas must
    // still hear Delete, Escape and Ctrl+Z afterwards, as after a press on empty canvas.
    VANTREL_REQUIRE_X();
    struct Case {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        bool selectedAfter;
        int stickersAfter;
    };
    // Each row starts with two stickers and the first one selected. Delete leaves one and no
    // selection, Escape leaves both and no selection, and Ctrl+Z takes back the sticker added
    // last, so the first remains and stays selected.
    const Case cases[] = {
        {"Delete removes it", Qt::Key_Delete, Qt::NoModifier, false, 1},
        {"Escape deselects it", Qt::Key_Escape, Qt::NoModifier, false, 2},
        {"Ctrl+Z undoes the last placement", Qt::Key_Z, Qt::ControlModifier, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new controller for each row, so that the items and undo steps of one key do not reach
        // the next.
        AnnotationController controller{UserDefaults::standard()};
        AnnotationItem first = test::sampleItem(AnnotationKind::sticker, {QPointF(300, 300)}, QString(),
                                                QStringLiteral("👉"));
        first.fontSize = 64;
        AnnotationItem second = first;
        // The copy carries the first sticker's id, and items are looked up by id, so it needs one
        // of its own before it is added.
        second.id = QUuid::createUuid();
        second.points = {QPointF(600, 300)};
        controller.store().add(first);
        controller.store().add(second);
        controller.setTool(AnnotationTool::select);
        AnnotationPanels* panels = openPanels(controller);
        ASSERT_NE(panels, nullptr);
        QWidget* canvas = panels->canvasPanel();

        QTest::mouseClick(canvas->windowHandle(), Qt::LeftButton, {}, QPoint(300, 300));
        ASSERT_EQ(controller.selectedItemID(), first.id);
        EXPECT_EQ(canvas->focusWidget(), panels->canvas());
        // The key is sent to the window, and Qt passes it to the focus widget, which is why the
        // focus is checked just before.
        QTest::keyClick(canvas->windowHandle(), c.key, c.modifiers);
        EXPECT_EQ(controller.selectedItemID() == first.id, c.selectedAfter);
        EXPECT_EQ(controller.store().items().size(), c.stickersAfter);
        controller.deactivate();
    }
}

TEST_F(AnnotationControllerTest, AClickOnTheFormatBarKeepsTheTextBeingEdited)
{
    VANTREL_REQUIRE_X();
    AnnotationController controller{UserDefaults::standard()};
    controller.setTool(AnnotationTool::text);
    AnnotationPanels* panels = openPanels(controller);
    ASSERT_NE(panels, nullptr);
    QWidget* canvas = panels->canvasPanel();

    // Placing a text starts its editing.
    QTest::mouseClick(canvas->windowHandle(), Qt::LeftButton, {}, QPoint(700, 400));
    ASSERT_EQ(controller.store().items().size(), 1);
    const QUuid id = controller.store().items().first().id;
    for (char key : {'H', 'i'})
        QTest::keyClick(canvas->windowHandle(), key);
    // The store follows the typing key by key, without waiting for the editing to end.
    ASSERT_EQ(controller.store().item(id)->text, QStringLiteral("Hi"));
    MovableItemView* view = panels->canvas()->itemView(id);
    ASSERT_NE(view, nullptr);
    AnnotationItemBar* bar = view->formatBar();
    ASSERT_NE(bar, nullptr);

    // A quick colour from the bar recolours the text; typing goes on in the same editor.
    QAbstractButton* dot = bar->colorDots().at(3);
    // The click is sent to the canvas window, so the dot's centre is converted to canvas
    // coordinates. mapTo() requires the canvas to be an ancestor of the dot.
    QTest::mouseClick(canvas->windowHandle(), Qt::LeftButton, {}, dot->mapTo(canvas, dot->rect().center()));
    // Recolouring the item must leave the controller's own colour alone. The check also relies on
    // the fourth dot offering a colour other than that one.
    EXPECT_NE(controller.store().item(id)->color, controller.color());
    // The character can only end up after "Hi" if the click neither closed the editor nor moved
    // its cursor.
    QTest::keyClick(canvas->windowHandle(), '!');
    EXPECT_EQ(controller.store().item(id)->text, QStringLiteral("Hi!"));
    controller.deactivate();
}

TEST_F(AnnotationControllerTest, ADoubleClickOffAShapedTextsLettersStartsEditingIt)
{
    // In the shaped form the box around the letters is not the canvas's: its presses come
    // through the input window, and the second of two quick ones is still a double click.
    VANTREL_REQUIRE_X();
    AnnotationController controller{UserDefaults::standard()};
    AnnotationItem text = test::sampleItem(AnnotationKind::text, {QPointF(700, 400)}, QStringLiteral("Hi"));
    controller.store().add(text);
    controller.setTool(AnnotationTool::select);
    controller.activate();
    AnnotationPanels* panels = controller.panels();
    ASSERT_NE(panels, nullptr);
    if (!panels->isShaped())
        GTEST_SKIP() << "a compositing manager runs";
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panels->canvasPanel(), 20000));

    // Inside the 260-point box, right of the two letters.
    const QPoint blank = panels->screen()->geometry().topLeft() + QPoint(700 + 110, 400);
    // Moving and both clicks go in a single xdotool call, 60 ms apart, so that the presses follow
    // each other closely enough to count as a double click. Separate calls would add process
    // start-up time between them.
    ASSERT_TRUE(
        test::xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(blank.x()),
                       QString::number(blank.y()), QStringLiteral("click"), QStringLiteral("--repeat"),
                       QStringLiteral("2"), QStringLiteral("--delay"), QStringLiteral("60"), QStringLiteral("1")}));
    EXPECT_TRUE(test::waitFor([&] { return panels->canvas()->editingTextID() == text.id; }));
    EXPECT_EQ(controller.selectedItemID(), text.id);
    controller.deactivate();
}

TEST_F(AnnotationControllerTest, APressOnTheColourDialogGivesItTheKeys)
{
    // The dialog bypasses the window manager like the panels, so nothing else would let its
    // fields be typed into.
    VANTREL_REQUIRE_X();
    AnnotationController controller{UserDefaults::standard()};
    AnnotationPanels* panels = openPanels(controller);
    ASSERT_NE(panels, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panels->toolbarPanel(), 20000));
    // Opened from code, so the only real click in this test is the one on the dialog's field.
    panels->toolbar()->colorWell()->click();
    QColorDialog* dialog = panels->toolbar()->colorDialog();
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog, 20000));
    QLineEdit* html = nullptr;
    // The field is recognised by its content, a colour written with a leading #. This needs Qt's
    // own dialog, whose fields are child widgets.
    for (QLineEdit* field : dialog->findChildren<QLineEdit*>())
        if (field->text().startsWith(u'#'))
            html = field;
    ASSERT_NE(html, nullptr);

    ASSERT_TRUE(test::clickOn(html));
    // xdotool types into whichever window has the keyboard focus, so typing before the dialog is
    // active would send the text elsewhere.
    ASSERT_TRUE(test::waitFor([&] { return dialog->isActiveWindow(); }));
    // Selects the old value, so that the typed one replaces it instead of being added to it.
    ASSERT_TRUE(test::xdotool({QStringLiteral("key"), QStringLiteral("ctrl+a")}));
    ASSERT_TRUE(test::xdotool({QStringLiteral("type"), QStringLiteral("#00ff00")}));
    // rgb() leaves out the colour's own alpha, so only red, green and blue are compared.
    EXPECT_TRUE(test::waitFor([&] { return controller.color().toQColor().rgb() == qRgb(0, 255, 0); }));
    controller.deactivate();
}

TEST_F(AnnotationControllerTest, PanelsClosedJustBeforeTheControllerGoesGoWithIt)
{
    VANTREL_REQUIRE_X();
    // Held by pointer so that the test decides when the controller is destroyed and can look at
    // the toolbar afterwards.
    auto controller = std::make_unique<AnnotationController>(UserDefaults::standard());
    controller->activate();
    ASSERT_NE(controller->panels(), nullptr);
    QPointer<QWidget> toolbar = controller->panels()->toolbarPanel();
    controller->deactivate();
    // Their deletion is still due when the controller goes: they go first, with the store
    // they reach into still there.
    ASSERT_FALSE(toolbar.isNull());
    controller.reset();
    // No event loop has run since deactivate(), so the pending deletion cannot have been carried
    // out by Qt: the controller's destruction itself has to delete the panels.
    EXPECT_TRUE(toolbar.isNull());
}
