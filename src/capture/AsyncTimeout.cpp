/*
 * Supplies the untemplated steps of a timed run: a limit the timer can count, a detached thread
 * for the work, and a queued call that brings the outcome back to the application object's thread.
 */
#include "capture/AsyncTimeout.h"

#include "platform/PlatformLog.h"
#include "platform/ThreadNames.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QMetaObject>

#include <climits>
#include <cmath>
#include <system_error>
#include <thread>

namespace vantrel::AsyncTimeout::detail {
namespace {

// Timers count whole milliseconds in an int.
constexpr double maxLimitSec = static_cast<double>(INT_MAX) / 1000.0;

} // namespace

double usableLimit(double seconds)
{
    // NaN fails every comparison, so without its own test it would be returned unchanged; infinity
    // meets the upper bound and becomes 2147483.647 seconds.
    if (std::isnan(seconds) || seconds <= 0.0)
        return 0.0;
    if (seconds > maxLimitSec)
        return maxLimitSec;
    return seconds;
}

void postToMain(std::function<void()> fn)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return;
    QMetaObject::invokeMethod(app, std::move(fn), Qt::QueuedConnection);
}

bool launch(std::function<void()> fn)
{
    try {
        // `fn` must not let an exception out: the catch below covers only the creation of the
        // thread.
        std::thread([fn = std::move(fn)] {
            ThreadNames::nameCurrentThread(ThreadNames::timeout);
            fn();
        }).detach();
        return true;
    } catch (const std::system_error& error) {
        qCWarning(lcCapture) << "[AsyncTimeout] could not create a thread for the task:" << error.what();
        return false;
    }
}

} // namespace vantrel::AsyncTimeout::detail
