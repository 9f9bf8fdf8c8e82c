#pragma once

#include <QCoreApplication>
#include <QProcess>
#include <QStringList>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>

namespace vantrel::test {

// Real input through the X server, as a user's hands would give it.
inline bool xdotool(const QStringList& args)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), args);
    return process.waitForFinished(10000) && process.exitStatus() == QProcess::NormalExit
           && process.exitCode() == 0;
}

inline QString num(double value)
{
    return QString::number(qRound(value));
}

// Lets the event loop run until `condition` holds; gives up after `timeoutMs` (a bound for
// a broken run, not a timing check).
template <class Condition>
bool waitFor(Condition condition, int timeoutMs = 5000)
{
    return QTest::qWaitFor(condition, timeoutMs);
}

// Runs posted work and pending deletions.
inline void drainEvents()
{
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

// Closes a menu the window manager may have left open (a right click on the desktop in an
// earlier test opens one, and it holds the pointer until it closes), so the next real click
// reaches our windows.
inline void closeDesktopMenus()
{
    xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
    QTest::qWait(50);
}

inline bool hasXServer()
{
    return std::getenv("DISPLAY") != nullptr;
}

} // namespace vantrel::test

#define VANTREL_REQUIRE_X()                                                                      \
    do {                                                                                         \
        if (!::vantrel::test::hasXServer())                                                      \
            GTEST_SKIP() << "needs the X session of scripts/with-session";                       \
    } while (0)
