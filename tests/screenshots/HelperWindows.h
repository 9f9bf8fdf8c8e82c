#pragma once

#include <QColor>
#include <QProcess>
#include <QRect>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace vantrel::test {

// Plain-coloured windows of another process (the helper_windows program built beside this
// suite), so that the window list sees them as windows of some other program. Each has the
// window manager's frame; the process ends when this object goes.
class HelperWindows {
public:
    struct Spec {
        QRect geometry; // the client area, global
        QColor color;
        QString title;
    };

    // Starts the helper and waits until each window is mapped, framed and painted; false on
    // failure.
    bool start(const std::vector<Spec>& specs);
    ~HelperWindows();

    // The client window ids in the order of the specs.
    const std::vector<quint32>& ids() const { return ids_; }
    qint64 pid() const { return process_ ? process_->processId() : 0; }

private:
    std::unique_ptr<QProcess> process_;
    std::vector<quint32> ids_;
};

// Processes events for up to `ms` until `done` holds.
template <class F> bool waitUntil(F done, int ms = 5000);

} // namespace vantrel::test

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

template <class F> bool vantrel::test::waitUntil(F done, int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    return true;
}
