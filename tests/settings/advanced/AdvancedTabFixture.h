#pragma once

// The Advanced tab over the real owners of everything it resets, each test with its own
// user-defaults file and its own config and data folders (launch at login, the stitch tray),
// the hot keys on the session's X server, and an update framework the test drives.

#include "annotation/screen/AnnotationController.h"
#include "app/CancelAllHotKey.h"
#include "platform/GlobalShortcuts.h"
#include "recording/Recorder.h"
#include "recording/RecordingCoordinator.h"
#include "recording/RecordingHotKeys.h"
#include "screenshots/ScreenshotCoordinator.h"
#include "services/OnboardingWindowController.h"
#include "services/UpdateManager.h"
#include "services/update/UpdateFramework.h"
#include "settings/HotKeysModel.h"
#include "settings/SettingsAdvancedTab.h"
#include "settings/SettingsContext.h"
#include "support/AppOwners.h"
#include "support/ManualClock.h"
#include "support/TempDefaults.h"

#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace vantrel::test {

// An update framework that only counts the user's checks; the test reports updates through
// the delegate it is started with.
class FakeUpdateFramework final : public UpdateFramework {
public:
    struct State {
        bool canCheck = false;
        int checks = 0;
        UpdateFrameworkDelegate* delegate = nullptr;
    };

    explicit FakeUpdateFramework(std::shared_ptr<State> state) : state_(std::move(state)) {}
    void start(UpdateFrameworkDelegate& delegate) override { state_->delegate = &delegate; }
    void checkForUpdates() override { ++state_->checks; }
    bool canCheckForUpdates() const override { return state_->canCheck; }

private:
    std::shared_ptr<State> state_;
};

// Sets an environment variable for the life of this object, then puts back what was there.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const QByteArray& value)
        : name_(name), had_(qEnvironmentVariableIsSet(name)), old_(qgetenv(name))
    {
        qputenv(name, value);
    }
    ~ScopedVariable()
    {
        if (had_)
            qputenv(name_, old_);
        else
            qunsetenv(name_);
    }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    const char* name_;
    bool had_;
    QByteArray old_;
};

// The stored file's bytes, or none while there is no file.
inline std::optional<QByteArray> fileBytes(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

class AdvancedTabTest : public ::testing::Test, protected AppOwners {
protected:
    void SetUp() override
    {
        if (!GlobalShortcuts::shared().isConnected())
            GTEST_SKIP() << "needs an X server (run inside scripts/with-session)";
        ASSERT_TRUE(home_.isValid());
    }

    void TearDown() override
    {
        delete host;
        host = nullptr;
        tab = nullptr;
        onboarding.reset();
        hotKeys.reset();
        resetOwners();
    }

    // Makes the owners over whatever the defaults file holds now. `manager` replaces the
    // update manager over the fake framework.
    void build(std::unique_ptr<UpdateManager> manager = nullptr)
    {
        buildOwners(manager
                        ? std::move(manager)
                        : std::make_unique<UpdateManager>(std::make_unique<FakeUpdateFramework>(framework), nullptr));
        hotKeys = std::make_unique<HotKeysModel>(recorder->hotKeys(), *annotation, *screenshot, *cancelAll, *updates);
        onboarding = std::make_unique<OnboardingWindowController>(defaults(), clock);
    }

    SettingsContext context() const
    {
        SettingsContext c;
        c.preferences = &services->preferences;
        c.coordinator = coordinator;
        c.recordingDevices = &recorder->devices();
        c.recordingHotKeys = &recorder->hotKeys();
        c.annotation = annotation.get();
        c.screenshot = screenshot.get();
        c.updates = updates.get();
        c.cancelAll = cancelAll.get();
        c.onboarding = onboarding.get();
        c.hotKeys = hotKeys.get();
        c.defaults = &defaults();
        return c;
    }

    // Shows the tab in a window of its own, as the settings window holds it.
    SettingsAdvancedTab* open()
    {
        delete host;
        host = new QWidget;
        host->setWindowTitle(QStringLiteral("Settings"));
        auto* layout = new QVBoxLayout(host);
        tab = new SettingsAdvancedTab(context(), host);
        layout->addWidget(tab);
        host->resize(620, 640);
        host->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(host));
        return tab;
    }

    void close()
    {
        delete host;
        host = nullptr;
        tab = nullptr;
        QCoreApplication::processEvents();
    }

    template <class T = QPushButton> T* part(const char* name) const
    {
        return tab ? tab->findChild<T*>(QString::fromLatin1(name)) : nullptr;
    }

    // Presses "Reset all settings to defaults", then the confirmation's button `answer`.
    ::testing::AssertionResult answerReset(const char* answer)
    {
        QPushButton* reset = part("resetAllButton");
        if (!reset)
            return ::testing::AssertionFailure() << "no reset button";
        reset->click();
        QMessageBox* box = tab->resetConfirmation();
        if (!box || !QTest::qWaitFor([&] { return box->isVisible(); }, 10000))
            return ::testing::AssertionFailure() << "the confirmation did not come up";
        auto* button = box->findChild<QPushButton*>(QString::fromLatin1(answer));
        if (!button)
            return ::testing::AssertionFailure() << "the confirmation has no " << answer;
        button->click();
        if (!QTest::qWaitFor([&] { return !tab->resetConfirmation(); }, 10000))
            return ::testing::AssertionFailure() << "the confirmation stayed";
        return ::testing::AssertionSuccess();
    }

    UserDefaults& defaults() const { return temp.defaults(); }
    QString homePath(const QString& name) const { return home_.filePath(name); }

private:
    QTemporaryDir home_;
    // Launch at login and the stitch tray's document live in this test's own folders.
    ScopedVariable config_{"XDG_CONFIG_HOME", home_.filePath(QStringLiteral("config")).toUtf8()};
    ScopedVariable data_{"XDG_DATA_HOME", home_.filePath(QStringLiteral("data")).toUtf8()};

protected:
    TempDefaults temp;
    ManualClock clock;
    std::shared_ptr<FakeUpdateFramework::State> framework = std::make_shared<FakeUpdateFramework::State>();
    std::unique_ptr<HotKeysModel> hotKeys;
    std::unique_ptr<OnboardingWindowController> onboarding;
    QWidget* host = nullptr;
    SettingsAdvancedTab* tab = nullptr;
};

} // namespace vantrel::test
