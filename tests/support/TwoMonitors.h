#pragma once

// Two monitors on the test process's X server (1920 × 1080): the screen split with RandR into
// LEFT (0, 0, 960 × 1080, the output's own) and RIGHT (960, 0, 960 × 1080), as a desktop with
// two displays side by side shows them. Qt's screens follow.

#include <QGuiApplication>
#include <QProcess>
#include <QRect>
#include <QScreen>
#include <QStringList>
#include <QTest>

#include <gtest/gtest.h>

namespace vantrel::test {

class TwoMonitors {
public:
    static inline const QRect left{0, 0, 960, 1080};
    static inline const QRect right{960, 0, 960, 1080};

    TwoMonitors() = default;
    TwoMonitors(const TwoMonitors&) = delete;
    TwoMonitors& operator=(const TwoMonitors&) = delete;
    // Joins the two again, and waits until Qt lists the one screen.
    ~TwoMonitors()
    {
        if (!split_)
            return;
        xrandr({"--delmonitor", "RIGHT"});
        xrandr({"--delmonitor", "LEFT"});
        (void)QTest::qWaitFor([] { return QGuiApplication::screens().size() == 1; }, 30000);
    }

    // Splits the screen and waits until Qt lists both monitors.
    ::testing::AssertionResult split(int limitMs = 30000)
    {
        if (auto made = xrandr({"--setmonitor", "LEFT", "960/254x1080/286+0+0", "screen"}); !made)
            return made;
        split_ = true;
        if (auto made = xrandr({"--setmonitor", "RIGHT", "960/254x1080/286+960+0", "none"}); !made)
            return made;
        if (!QTest::qWaitFor([] { return screenAt(left) && screenAt(right); }, limitMs))
            return ::testing::AssertionFailure() << "Qt never listed the two monitors";
        return ::testing::AssertionSuccess();
    }

    // Qt's screen with exactly that geometry; none when there is no such screen.
    static QScreen* screenAt(const QRect& geometry)
    {
        for (QScreen* screen : QGuiApplication::screens())
            if (screen->geometry() == geometry)
                return screen;
        return nullptr;
    }

private:
    static ::testing::AssertionResult xrandr(const QStringList& args)
    {
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(QStringLiteral("xrandr"), args);
        if (process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << "xrandr " << args.join(u' ').toStdString() << ": " << process.readAll().trimmed().toStdString();
    }

    bool split_ = false;
};

} // namespace vantrel::test
