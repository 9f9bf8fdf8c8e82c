#include "annotation/screen/AnnotationController.h"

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
    EXPECT_FALSE(AnnotationController::isAvailable());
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
