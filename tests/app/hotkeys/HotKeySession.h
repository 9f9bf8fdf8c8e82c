#pragma once

// The X session the hot-key tests share: chords pressed with xdotool against the session's
// real X server, and a sentinel chord that tells when every earlier press has been handled.

#include "app/GlobalHotKey.h"
#include "app/HotKeyCombo.h"
#include "platform/GlobalShortcuts.h"
#include "platform/MacKeyCodes.h"
#include "support/TempDefaults.h"
#include "support/XSession.h"

#include <QCoreApplication>
#include <QProcess>
#include <QStringList>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace vantrel::hotkeytest {

constexpr quint32 kOptionCommand = 0x900;
// Virtual key codes of the letters used below.
constexpr quint32 kKeyE = MacKeyCodes::Keys::E, kKeyR = MacKeyCodes::Keys::R, kKeyT = MacKeyCodes::Keys::T,
                  kKeyY = MacKeyCodes::Keys::Y, kKeyZ = MacKeyCodes::Keys::Z;
constexpr quint32 kKeyO = MacKeyCodes::Keys::O, kKeyU = MacKeyCodes::Keys::U, kKeyI = MacKeyCodes::Keys::I;

inline HotKeyCombo ctrlAlt(quint32 keyCode)
{
    return HotKeyCombo::make(keyCode, kOptionCommand);
}

using test::xdotool;

inline ::testing::AssertionResult press(const QString& chord)
{
    return xdotool({QStringLiteral("key"), chord});
}

// Counts the callbacks of one key and remembers whether each ran on the main thread.
struct FireCounter {
    int count = 0;
    bool offMainThread = false;

    std::function<void()> callback()
    {
        return [this] {
            ++count;
            offMainThread |= QThread::currentThread() != QCoreApplication::instance()->thread();
        };
    }
};

class GlobalHotKeyOnX : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!GlobalShortcuts::shared().isConnected())
            GTEST_SKIP() << "needs an X server (run inside scripts/with-session)";
        sentinel_ = std::make_unique<GlobalHotKey>(99, ctrlAlt(kKeyZ));
        sentinel_->onFire = sentinelFires_.callback();
        ASSERT_TRUE(sentinel_->registerCombo(ctrlAlt(kKeyZ)));
    }

    // Returns once every key event sent so far has been handled and its callbacks have run.
    // The server delivers events to one connection in order, and callbacks are queued in
    // the order of their presses, so once the sentinel chord (Ctrl+Alt+Z) pressed after
    // them has fired, nothing earlier is still on its way.
    ::testing::AssertionResult sync()
    {
        const int before = sentinelFires_.count;
        if (auto pressed = press(QStringLiteral("ctrl+alt+z")); !pressed)
            return pressed;
        if (!QTest::qWaitFor([&] { return sentinelFires_.count > before; }, 5000))
            return ::testing::AssertionFailure() << "the sentinel chord Ctrl+Alt+Z never fired";
        return ::testing::AssertionSuccess();
    }

    test::TempDefaults defaults_;
    FireCounter sentinelFires_;
    std::unique_ptr<GlobalHotKey> sentinel_;
};

} // namespace vantrel::hotkeytest
