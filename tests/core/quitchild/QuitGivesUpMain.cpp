// A program that quits while a pool's work hangs past the quit's wait, as Vantrel does when the
// session bus does not answer, and ends as Vantrel's main() does. The work stays blocked until
// the process's exit handlers run: one of ours, registered first (so it runs last), then lets
// it go into Qt, as the bus's late answer did, and says so on stderr. A process whose quit gave
// up on work must end without running them.
#include "core/BackgroundWork.h"
#include "core/ThreadNames.h"

#include <QCoreApplication>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace {

std::mutex mutex;
std::condition_variable changed;
bool released = false;
bool blocked = false;

void releaseTheWork()
{
    std::unique_lock lock(mutex);
    if (!blocked)
        return;
    std::fputs("exit handlers ran while work given up at quit was still running\n", stderr);
    released = true;
    changed.notify_all();
    // The work goes into Qt now; give it the time to do so before the process goes on.
    changed.wait_for(lock, std::chrono::seconds(5), [] { return !blocked; });
}

int run(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    vantrel::BackgroundPool::application(vantrel::ThreadNames::notifications, 1, 100).run([] {
        {
            std::unique_lock lock(mutex);
            blocked = true;
            changed.notify_all();
            changed.wait(lock, [] { return released; });
        }
        // What an opener does once the bus answers: an object handed to the main thread's loop.
        auto* link = new QObject;
        link->moveToThread(QCoreApplication::instance() ? QCoreApplication::instance()->thread() : nullptr);
        link->deleteLater();
        std::lock_guard lock(mutex);
        blocked = false;
        changed.notify_all();
    });
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [] { return blocked; });
    }
    QTimer::singleShot(0, &app, [] { QCoreApplication::exit(7); });
    return QCoreApplication::exec();
}

} // namespace

int main(int argc, char** argv)
{
    std::atexit(releaseTheWork);
    return vantrel::endOfMain(run(argc, argv));
}
