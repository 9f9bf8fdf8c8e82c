#pragma once

// The four hot-key owners, the update manager and the hot-key editor over the session's real
// X server, each test with its own user-defaults file. Every key's callback is replaced by a
// counter, so a test can press chords with xdotool and see which key answered.

#include "annotation/screen/AnnotationController.h"
#include "app/CancelAllHotKey.h"
#include "app/GlobalHotKey.h"
#include "app/HotKeyCombo.h"
#include "platform/GlobalShortcuts.h"
#include "platform/MacKeyCodes.h"
#include "recording/Recorder.h"
#include "recording/RecordingHotKeys.h"
#include "screenshots/ScreenshotCoordinator.h"
#include "services/UpdateManager.h"
#include "settings/HotKeysModel.h"
#include "support/AppOwners.h"
#include "support/TempDefaults.h"
#include "support/XSession.h"

#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <ostream>

namespace vantrel {

inline void PrintTo(const HotKeyCombo& combo, std::ostream* os)
{
    *os << "{keyCode " << combo.keyCode << ", modifiers 0x" << std::hex << combo.carbonModifiers << std::dec << ", \""
        << combo.display.toStdString() << "\"}";
}

inline void PrintTo(const HotKeysModel::Target& target, std::ostream* os)
{
    *os << target.actionId().toStdString();
}

namespace test {

inline constexpr quint32 kCtrlAlt = 0x900; // option + command: Alt + Ctrl here
// Virtual key codes of the letters the tests use.
inline constexpr quint32 kKeyA = MacKeyCodes::Keys::A, kKeyS = MacKeyCodes::Keys::S, kKeyR = MacKeyCodes::Keys::R,
                         kKeyY = MacKeyCodes::Keys::Y, kKeyT = MacKeyCodes::Keys::T, kKeyU = MacKeyCodes::Keys::U,
                         kKeyZ = MacKeyCodes::Keys::Z;

inline HotKeyCombo ctrlAlt(quint32 keyCode)
{
    return HotKeyCombo::make(keyCode, kCtrlAlt);
}

inline ::testing::AssertionResult xdotoolKey(const QString& chord)
{
    return test::xdotool({QStringLiteral("key"), chord});
}

// Presses several keys one after another, in xdotool's syntax ("shift+a ctrl+alt+t").
inline ::testing::AssertionResult xdotoolKeys(const QString& keys)
{
    return test::xdotool(QStringList{QStringLiteral("key")} + keys.split(u' ', Qt::SkipEmptyParts));
}

// Switches the session's X server to a keyboard layout ("us", "fr").
inline ::testing::AssertionResult setKeyboardLayout(const QString& layout)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("setxkbmap"), {layout});
    if (process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "setxkbmap " << layout.toStdString()
                                         << " failed: " << process.readAll().trimmed().toStdString();
}

class HotKeyEditing : public ::testing::Test, protected AppOwners {
protected:
    using Target = HotKeysModel::Target;

    void SetUp() override
    {
        if (!GlobalShortcuts::shared().isConnected())
            GTEST_SKIP() << "needs an X server (run inside scripts/with-session)";
        // Not one of the editable keys: it stays grabbed while they are switched off, and
        // its press tells when the presses sent before it have been handled.
        sentinel_ = std::make_unique<GlobalHotKey>(99, ctrlAlt(kKeyZ));
        sentinel_->onFire = [this] { ++sentinelFires_; };
        ASSERT_TRUE(sentinel_->registerCombo(ctrlAlt(kKeyZ)));
    }

    void TearDown() override
    {
        model.reset();
        resetOwners();
    }

    // Creates the owners (loading whatever the defaults file holds now) and the editor.
    void build()
    {
        buildOwners();
        model = std::make_unique<HotKeysModel>(recorder->hotKeys(), *annotation, *screenshot, *cancelAll, *updates);
        countFires();
    }

    // Replaces every key's callback with a counter per action id.
    void countFires()
    {
        const auto counter = [this](const Target& target) { return [this, id = target.actionId()] { ++fires[id]; }; };
        recorder->hotKeys().hotKey().onFire = counter(Target::forRecord());
        annotation->hotKey().onFire = counter(Target::forAnnotation());
        screenshot->hotKey().onFire = counter(Target::forScreenshot());
        cancelAll->hotKey().onFire = counter(Target::forCancelAll());
        for (const CaptureMode mode : allCaptureModes)
            recorder->hotKeys().modeHotKeySet().key(mode)->onFire = counter(Target::forRecordMode(mode));
        for (const ScreenshotMode mode : allScreenshotModes)
            screenshot->modeHotKeySet().key(mode)->onFire = counter(Target::forScreenshotMode(mode));
    }

    int totalFires() const
    {
        int total = 0;
        for (const auto& [id, count] : fires)
            total += count;
        return total;
    }

    // Returns once every chord pressed so far has been handled and its callbacks have run.
    ::testing::AssertionResult sync()
    {
        const int before = sentinelFires_;
        if (auto pressed = xdotoolKey(QStringLiteral("ctrl+alt+z")); !pressed)
            return pressed;
        if (!QTest::qWaitFor([&] { return sentinelFires_ > before; }, 5000))
            return ::testing::AssertionFailure() << "the sentinel chord Ctrl+Alt+Z never fired";
        return ::testing::AssertionSuccess();
    }

    // Whether each of the ten keys is registered, as one string of 0 and 1 for readable failures.
    std::string registrations() const
    {
        std::string bits;
        for (const Target& target : HotKeysModel::allTargets())
            bits += model->isRegistered(target) ? '1' : '0';
        return bits;
    }

    // What the forced-update gate does to the keys in the application, for tests that close
    // or open it: the application switches every key with the gate, then the editor hears of it.
    void setGateBlocked(bool blocked)
    {
        recorder->hotKeys().setHotKeyEnabled(!blocked);
        annotation->setHotKeyEnabled(!blocked);
        screenshot->setHotKeyEnabled(!blocked);
        cancelAll->setEnabled(!blocked);
        emit updates->isBlockedChanged(blocked);
    }

    UserDefaults& defaults() const { return temp.defaults(); }

    static constexpr const char* allOn = "1111111111";
    static constexpr const char* allOff = "0000000000";

    TempDefaults temp;
    std::unique_ptr<HotKeysModel> model;
    std::map<QString, int> fires;

private:
    int sentinelFires_ = 0;
    std::unique_ptr<GlobalHotKey> sentinel_;
};

} // namespace test
} // namespace vantrel
