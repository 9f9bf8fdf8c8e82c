// The Shortcuts tab over the real editor and owners, shown under the session's X server.
#include "HotKeyEditingFixture.h"
#include "app/widgets/KeyCaptureView.h"
#include "settings/SettingsShortcutsTab.h"
#include "settings/SettingsWindowController.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <memory>

namespace vantrel::test {
namespace {

using Target = HotKeysModel::Target;

class ShortcutsTab : public HotKeyEditing {
protected:
    void showTab()
    {
        build();
        tab = std::make_unique<SettingsShortcutsTab>(*model);
        tab->resize(620, 900);
        tab->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(tab.get()));
    }

    void TearDown() override
    {
        tab.reset();
        HotKeyEditing::TearDown();
    }

    QWidget* rowOf(const Target& target) const
    {
        QWidget* row = tab->row(target);
        EXPECT_NE(row, nullptr) << target.actionId().toStdString();
        return row;
    }

    template <typename T> T* in(const Target& target, const char* name) const
    {
        QWidget* row = rowOf(target);
        return row ? row->findChild<T*>(QString::fromLatin1(name)) : nullptr;
    }

    QString comboText(const Target& target) const
    {
        auto* label = in<QLabel>(target, "comboLabel");
        return label ? label->text() : QString();
    }

    bool shows(const Target& target, const char* name) const
    {
        auto* widget = in<QWidget>(target, name);
        return widget && widget->isVisibleTo(tab.get());
    }

    void clickChange(const Target& target)
    {
        auto* change = in<QPushButton>(target, "changeButton");
        ASSERT_NE(change, nullptr);
        QTest::mouseClick(change, Qt::LeftButton);
    }

    QLabel* warningText() const { return tab->findChild<QLabel*>(QStringLiteral("shortcutsWarningText")); }
    bool warningShown() const
    {
        auto* line = tab->findChild<QWidget*>(QStringLiteral("shortcutsWarning"));
        return line && line->isVisibleTo(tab.get());
    }

    std::unique_ptr<SettingsShortcutsTab> tab;
};

TEST_F(ShortcutsTab, ListsTenActionsInThreeSectionsWithTheirChords)
{
    showTab();
    const struct {
        Target target;
        const char* title;
        const char* subtitle;
        const char* combo;
    } rows[] = {
        {Target::forRecord(), "Record / stop", "Uses the recording source you have selected.", "Ctrl+Alt+R"},
        {Target::forRecordMode(CaptureMode::display), "Record: Full screen", nullptr, "Ctrl+Alt+1"},
        {Target::forRecordMode(CaptureMode::region), "Record: Selection", nullptr, "Ctrl+Alt+2"},
        {Target::forRecordMode(CaptureMode::window), "Record: Window", nullptr, "Ctrl+Alt+3"},
        {Target::forAnnotation(), "Annotate on screen", nullptr, "Ctrl+Alt+A"},
        {Target::forScreenshot(), "Capture", "Uses the capture mode you have selected.", "Ctrl+Alt+S"},
        {Target::forScreenshotMode(ScreenshotMode::fullScreen), "Capture: Full screen", nullptr, "Ctrl+Alt+4"},
        {Target::forScreenshotMode(ScreenshotMode::region), "Capture: Region", nullptr, "Ctrl+Alt+5"},
        {Target::forScreenshotMode(ScreenshotMode::window), "Capture: Window", nullptr, "Ctrl+Alt+6"},
        {Target::forCancelAll(), "Cancel every mode",
         "Closes overlays, drops the selected region, turns annotation off, stops recording.", "Ctrl+Alt+0"},
    };
    for (const auto& r : rows) {
        const std::string id = r.target.actionId().toStdString();
        QWidget* row = rowOf(r.target);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->objectName(), "shortcutRow." + r.target.actionId());
        auto* title = row->findChild<QLabel*>(QStringLiteral("rowTitle"));
        ASSERT_NE(title, nullptr) << id;
        EXPECT_EQ(title->text(), r.title) << id;
        auto* subtitle = row->findChild<QLabel*>(QStringLiteral("rowSubtitle"));
        if (r.subtitle) {
            ASSERT_NE(subtitle, nullptr) << id;
            EXPECT_EQ(subtitle->text(), r.subtitle) << id;
        } else {
            EXPECT_EQ(subtitle, nullptr) << id;
        }
        EXPECT_EQ(comboText(r.target), r.combo) << id;
        EXPECT_TRUE(shows(r.target, "changeButton")) << id;
        EXPECT_TRUE(shows(r.target, "resetButton")) << id;
        EXPECT_FALSE(shows(r.target, "notWorkingLabel")) << id;
        EXPECT_FALSE(shows(r.target, "capturePrompt")) << id;
    }
    EXPECT_EQ(tab->findChildren<QPushButton*>(QStringLiteral("changeButton")).size(), 10);
    auto* reset = in<QToolButton>(Target::forRecord(), "resetButton");
    ASSERT_NE(reset, nullptr);
    EXPECT_EQ(reset->toolTip(), "Reset to default");

    // Without a warning the tab starts with the "Record & annotate" section.
    EXPECT_FALSE(warningShown());
    QStringList sections;
    for (const QLabel* label : tab->findChildren<QLabel*>(QStringLiteral("sectionTitle")))
        sections << label->text();
    EXPECT_EQ(sections, (QStringList{"Record & annotate", "Screenshots", "Leave every mode"}));
    const auto footnotes = tab->findChildren<QLabel*>(QStringLiteral("sectionFootnote"));
    ASSERT_EQ(footnotes.size(), 1);
    EXPECT_EQ(footnotes.front()->text(),
              "A per-mode key switches to that mode and starts recording right away; while recording, it stops.");
}

TEST_F(ShortcutsTab, RecordingANewChordThroughTheField)
{
    showTab();
    const Target target = Target::forRecordMode(CaptureMode::window);
    clickChange(target);
    EXPECT_EQ(model->capturing(), target);
    EXPECT_EQ(registrations(), allOff);
    EXPECT_TRUE(shows(target, "capturePrompt"));
    EXPECT_EQ(in<QLabel>(target, "capturePrompt")->text(), "Press a combination… (Esc cancels)");
    EXPECT_FALSE(shows(target, "changeButton"));
    EXPECT_TRUE(shows(Target::forRecord(), "changeButton")) << "other rows keep their buttons";

    KeyCaptureView* field = tab->captureField();
    ASSERT_NE(field, nullptr);
    EXPECT_TRUE(rowOf(target)->isAncestorOf(field));
    EXPECT_EQ(field->size(), QSize(1, 1));

    // A letter alone is not a hot key: the row keeps waiting.
    QTest::keyClick(field, Qt::Key_Y);
    EXPECT_EQ(model->capturing(), target);

    QPointer<KeyCaptureView> watched = field;
    QTest::keyClick(field, Qt::Key_Y, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(model->capturing(), std::nullopt);
    EXPECT_EQ(coordinator->modeHotKeys().at(CaptureMode::window), ctrlAlt(kKeyY));
    EXPECT_EQ(defaults().integer("hotkey.record.mode.window.keyCode"), qint64(kKeyY));
    EXPECT_EQ(defaults().integer("hotkey.record.mode.window.modifiers"), qint64(kCtrlAlt));
    EXPECT_EQ(defaults().string("hotkey.record.mode.window.display"), QString("Ctrl+Alt+Y"));
    EXPECT_EQ(comboText(target), "Ctrl+Alt+Y");
    EXPECT_TRUE(shows(target, "changeButton"));
    EXPECT_FALSE(shows(target, "capturePrompt"));
    EXPECT_FALSE(warningShown());
    EXPECT_TRUE(QTest::qWaitFor([&] { return watched.isNull(); }, 2000)) << "the field goes once recording ends";
    EXPECT_EQ(registrations(), allOn);

    ASSERT_TRUE(xdotoolKey("ctrl+alt+y"));
    ASSERT_TRUE(sync());
    EXPECT_EQ(fires["record.mode.window"], 1);
}

TEST_F(ShortcutsTab, AConflictShowsTheWarningAndChangesNothing)
{
    showTab();
    clickChange(Target::forRecord());
    QTest::keyClick(tab->captureField(), Qt::Key_S, Qt::ControlModifier | Qt::AltModifier);

    EXPECT_TRUE(warningShown());
    ASSERT_NE(warningText(), nullptr);
    EXPECT_EQ(warningText()->text(), "Ctrl+Alt+S is already used by another action.");
    EXPECT_EQ(comboText(Target::forRecord()), "Ctrl+Alt+R");
    EXPECT_EQ(comboText(Target::forScreenshot()), "Ctrl+Alt+S");
    EXPECT_FALSE(defaults().contains("hotkey.record.keyCode"));

    // "Change" clears it; so does a reset.
    clickChange(Target::forRecord());
    EXPECT_FALSE(warningShown());
    QTest::keyClick(tab->captureField(), Qt::Key_Escape);
}

TEST_F(ShortcutsTab, AChordHeldByAnotherProgramShowsTakenByTheSystem)
{
    GlobalShortcuts otherProgram;
    const auto held = otherProgram.add(kKeyT, kCtrlAlt);
    ASSERT_TRUE(held.has_value());
    showTab();

    clickChange(Target::forCancelAll());
    QTest::keyClick(tab->captureField(), Qt::Key_T, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_TRUE(warningShown());
    EXPECT_EQ(warningText()->text(), "Ctrl+Alt+T is taken by the system.");
    EXPECT_EQ(comboText(Target::forCancelAll()), "Ctrl+Alt+0");
    EXPECT_FALSE(shows(Target::forCancelAll(), "notWorkingLabel"));
    EXPECT_EQ(registrations(), allOn);
    otherProgram.remove(*held);
}

TEST_F(ShortcutsTab, EscapeCancelsWithoutAWarning)
{
    showTab();
    clickChange(Target::forAnnotation());
    ASSERT_NE(tab->captureField(), nullptr);
    QTest::keyClick(tab->captureField(), Qt::Key_Escape);
    EXPECT_EQ(model->capturing(), std::nullopt);
    EXPECT_FALSE(warningShown());
    EXPECT_EQ(comboText(Target::forAnnotation()), "Ctrl+Alt+A");
    EXPECT_TRUE(shows(Target::forAnnotation(), "changeButton"));
    EXPECT_EQ(registrations(), allOn);
    ASSERT_TRUE(xdotoolKey("ctrl+alt+a"));
    ASSERT_TRUE(sync());
    EXPECT_EQ(fires["annotation"], 1);
}

TEST_F(ShortcutsTab, ChangeOnAnotherRowMovesTheRecording)
{
    showTab();
    clickChange(Target::forRecord());
    QPointer<KeyCaptureView> first = tab->captureField();
    clickChange(Target::forScreenshot());
    EXPECT_EQ(model->capturing(), Target::forScreenshot());
    EXPECT_TRUE(shows(Target::forRecord(), "changeButton"));
    EXPECT_TRUE(shows(Target::forScreenshot(), "capturePrompt"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return first.isNull(); }, 2000));
    ASSERT_NE(tab->captureField(), nullptr);
    EXPECT_TRUE(rowOf(Target::forScreenshot())->isAncestorOf(tab->captureField()));
    EXPECT_EQ(tab->findChildren<KeyCaptureView*>().size(), 1);
    EXPECT_EQ(registrations(), allOff);
    QTest::keyClick(tab->captureField(), Qt::Key_Escape);
}

TEST_F(ShortcutsTab, TheResetButtonRestoresTheDefaultAndWarnsAboutAShare)
{
    UserDefaults& store = defaults();
    ctrlAlt(kKeyA).save("record", store);
    ctrlAlt(kKeyR).save("annotation", store);
    showTab();
    EXPECT_EQ(comboText(Target::forRecord()), "Ctrl+Alt+A");

    QTest::mouseClick(in<QToolButton>(Target::forRecord(), "resetButton"), Qt::LeftButton);
    EXPECT_EQ(comboText(Target::forRecord()), "Ctrl+Alt+R");
    EXPECT_TRUE(warningShown());
    EXPECT_EQ(warningText()->text(), "Ctrl+Alt+R is also used by another action.");

    QTest::mouseClick(in<QToolButton>(Target::forAnnotation(), "resetButton"), Qt::LeftButton);
    EXPECT_EQ(comboText(Target::forAnnotation()), "Ctrl+Alt+A");
    EXPECT_FALSE(warningShown());
}

TEST_F(ShortcutsTab, AKeyThatCouldNotBeGrabbedShowsAsNotWorking)
{
    GlobalShortcuts otherProgram;
    const auto held = otherProgram.add(kKeyS, kCtrlAlt);
    ASSERT_TRUE(held.has_value());
    showTab();

    EXPECT_EQ(comboText(Target::forScreenshot()), "Ctrl+Alt+S");
    EXPECT_TRUE(shows(Target::forScreenshot(), "notWorkingLabel"));
    EXPECT_TRUE(in<QLabel>(Target::forScreenshot(), "comboLabel")->font().strikeOut());
    EXPECT_FALSE(shows(Target::forRecord(), "notWorkingLabel"));
    EXPECT_FALSE(in<QLabel>(Target::forRecord(), "comboLabel")->font().strikeOut());

    // While a row records every key is off on purpose; none is marked.
    clickChange(Target::forRecord());
    EXPECT_FALSE(shows(Target::forScreenshot(), "notWorkingLabel"));
    QTest::keyClick(tab->captureField(), Qt::Key_Escape);
    EXPECT_TRUE(shows(Target::forScreenshot(), "notWorkingLabel"));

    // A chord of its own makes it work.
    clickChange(Target::forScreenshot());
    QTest::keyClick(tab->captureField(), Qt::Key_U, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(comboText(Target::forScreenshot()), "Ctrl+Alt+U");
    EXPECT_FALSE(shows(Target::forScreenshot(), "notWorkingLabel"));
    otherProgram.remove(*held);
}

TEST_F(ShortcutsTab, PressingAnExistingChordReachesTheFieldInsteadOfFiring)
{
    showTab();
    tab->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(tab.get()));
    clickChange(Target::forRecord());
    KeyCaptureView* field = tab->captureField();
    ASSERT_NE(field, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return field->hasFocus(); }, 2000));

    // Through the X server: the annotation key's chord is not grabbed while recording, so
    // the press goes to the focused window and into the field, which sees the conflict.
    ASSERT_TRUE(xdotoolKey("ctrl+alt+a"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model->capturing(); }, 5000));
    EXPECT_EQ(model->warning(), "Ctrl+Alt+A is already used by another action.");
    ASSERT_TRUE(sync());
    EXPECT_EQ(totalFires(), 0);

    // And a free chord becomes the new record key.
    clickChange(Target::forRecord());
    field = tab->captureField();
    ASSERT_NE(field, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return field->hasFocus(); }, 2000));
    ASSERT_TRUE(xdotoolKey("ctrl+alt+y"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model->capturing(); }, 5000));
    EXPECT_EQ(model->warning(), std::nullopt);
    EXPECT_EQ(comboText(Target::forRecord()), "Ctrl+Alt+Y");
    ASSERT_TRUE(sync());
    EXPECT_EQ(totalFires(), 0);
}

TEST_F(HotKeyEditing, TheSettingsWindowHasAShortcutsTabOverOneEditor)
{
    build();
    SettingsWindowController controller;
    controller.present(coordinator.get(), annotation.get(), screenshot.get(), updates.get(), cancelAll.get());
    controller.selectTab(SettingsTab::shortcuts);
    EXPECT_NE(qobject_cast<SettingsShortcutsTab*>(controller.currentPage()), nullptr);
    const auto editors = controller.window()->findChildren<HotKeysModel*>();
    ASSERT_EQ(editors.size(), 1);

    // The editor works on the owners given to the window.
    editors.front()->begin(Target::forRecord());
    EXPECT_EQ(registrations(), allOff);
    editors.front()->stop();
    EXPECT_EQ(registrations(), allOn);

    controller.present(coordinator.get(), annotation.get(), screenshot.get(), updates.get(), cancelAll.get());
    EXPECT_EQ(controller.window()->findChildren<HotKeysModel*>().size(), 1);
    controller.window()->close();
}

} // namespace
} // namespace vantrel::test
