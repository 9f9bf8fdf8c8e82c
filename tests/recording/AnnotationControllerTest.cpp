#include "annotation/screen/AnnotationController.h"

#include "../annotation/AnnotationItemFixtures.h"

#include "platform/GlobalShortcuts.h"
#include "platform/MacKeyCodes.h"
#include "support/TempDefaults.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace vantrel;

namespace {

class AnnotationControllerTest : public ::testing::Test {
protected:
    test::TempDefaults temp;
};

} // namespace

TEST_F(AnnotationControllerTest, StartsInactiveWithItsDefaultHotKeyRegistered)
{
    AnnotationController controller;
    EXPECT_FALSE(controller.isActive());
    EXPECT_FALSE(controller.isCapturingMouse());
    EXPECT_EQ(controller.annotationHotKey().keyCode, MacKeyCodes::Keys::A);
    EXPECT_EQ(controller.annotationHotKey().carbonModifiers, 0x900u);
    EXPECT_EQ(controller.annotationHotKey().display, "Ctrl+Alt+A");
    EXPECT_EQ(controller.hotKey().hotKeyId().number, 2u);
    EXPECT_TRUE(controller.isAnnotationHotKeyRegistered());
}

TEST_F(AnnotationControllerTest, ActivatingDoesNotPretendToOpen)
{
    AnnotationController controller;
    QSignalSpy active(&controller, &AnnotationController::isActiveChanged);
    controller.activate();
    EXPECT_FALSE(controller.isActive());

    // What the hot key runs when pressed: a toggle, which stays inactive all the same.
    ASSERT_TRUE(controller.hotKey().onFire);
    controller.hotKey().onFire();
    EXPECT_FALSE(controller.isActive());
    EXPECT_EQ(active.count(), 0);

    controller.deactivate();
    EXPECT_FALSE(controller.isActive());
    EXPECT_FALSE(controller.isCapturingMouse());
}

TEST_F(AnnotationControllerTest, UpdateHotKeyStoresOrKeepsTheOldOne)
{
    AnnotationController controller;
    const HotKeyCombo combo = HotKeyCombo::make(MacKeyCodes::Keys::D, HotKeyCombo::optionCommandMask);
    ASSERT_TRUE(controller.updateAnnotationHotKey(combo));
    EXPECT_EQ(controller.annotationHotKey(), combo);
    EXPECT_EQ(HotKeyCombo::load(QStringLiteral("annotation"), AnnotationController::defaultHotKey()), combo);

    GlobalShortcuts otherProgram;
    ASSERT_TRUE(otherProgram.add(MacKeyCodes::Keys::K, HotKeyCombo::optionCommandMask).has_value());
    EXPECT_FALSE(
        controller.updateAnnotationHotKey(HotKeyCombo::make(MacKeyCodes::Keys::K, HotKeyCombo::optionCommandMask)));
    EXPECT_EQ(controller.annotationHotKey(), combo);
    EXPECT_TRUE(controller.isAnnotationHotKeyRegistered());
    EXPECT_EQ(HotKeyCombo::load(QStringLiteral("annotation"), AnnotationController::defaultHotKey()), combo);

    controller.setHotKeyEnabled(false);
    EXPECT_FALSE(controller.isAnnotationHotKeyRegistered());
    controller.setHotKeyEnabled(true);
    EXPECT_TRUE(controller.isAnnotationHotKeyRegistered());
    EXPECT_EQ(controller.hotKey().combo(), combo);
}

TEST_F(AnnotationControllerTest, TheMouseModeFollowsTheToolAndTheActiveState)
{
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
    AnnotationController controller;
    EXPECT_EQ(controller.tool(), AnnotationTool::arrow);
    const QUuid id = QUuid::createUuid();
    QSignalSpy tools(&controller, &AnnotationController::toolChanged);

    controller.setTool(AnnotationTool::select);
    controller.setSelectedItemID(id);
    controller.setTool(AnnotationTool::select);
    EXPECT_EQ(controller.selectedItemID(), id);
    EXPECT_EQ(tools.count(), 1);

    for (AnnotationTool tool : {AnnotationTool::arrow, AnnotationTool::pen, AnnotationTool::passThrough}) {
        SCOPED_TRACE(rawValue(tool).toStdString());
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
    AnnotationController controller;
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
    AnnotationController controller;
    const AnnotationItem arrow = test::sampleItem(AnnotationKind::arrow, {QPointF(10, 10), QPointF(90, 40)});
    controller.store().add(arrow);
    controller.setSelectedItemID(arrow.id);
    EXPECT_EQ(controller.handledArrow(controller.store()), arrow);

    controller.setDraft(test::sampleItem(AnnotationKind::arrow, {QPointF(0, 0), QPointF(5, 5)}));
    EXPECT_EQ(controller.handledArrow(controller.store()), std::nullopt);
    controller.setDraft(std::nullopt);
    controller.setTool(AnnotationTool::pen);
    EXPECT_EQ(controller.handledArrow(controller.store()), std::nullopt);
}

TEST_F(AnnotationControllerTest, TheRecordersAreaMovesTheToolbar)
{
    AnnotationController controller;
    QSignalSpy changes(&controller, &AnnotationController::recordingAreaChanged);
    const QRect available(0, 0, 1920, 1040);
    EXPECT_EQ(controller.toolbarFrame(available, QSize(780, 64)), QRect(570, 952, 780, 64));

    controller.setRecordingArea({QRect(400, 500, 1120, 500), QRect(810, 1010, 300, 30)});
    controller.setRecordingArea({QRect(400, 500, 1120, 500), QRect(810, 1010, 300, 30)});
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(controller.toolbarFrame(available, QSize(780, 64)), QRect(570, 420, 780, 64));

    controller.setRecordingArea({});
    EXPECT_EQ(controller.toolbarFrame(available, QSize(780, 64)), QRect(570, 952, 780, 64));
    EXPECT_EQ(changes.count(), 2);
}
