#pragma once

#include <sys/types.h>

#include <QByteArray>
#include <QString>

#include <memory>
#include <vector>

namespace vantrel::test {

// What a suite's tests need from the desktop, declared once per suite in CMake
// (vantrel_test_suite(... X_SESSION <kind>)).
enum class SessionKind {
    headless,      // no X server: Qt's offscreen platform
    xserver,       // a private Xvfb (RandR, Composite, MIT-SHM, XInput2), no window manager
    windowManager, // Xvfb and openbox (EWMH: frames, the client list, activation)
    tray,          // Xvfb, openbox and trayer (a system tray for the tray icon)
};

// The kind the suite declared; defined by the source vantrel_test_suite generates.
extern const SessionKind suiteSessionKind;

// The private session of one test process: its own home folder (HOME and the XDG folders
// point into a fresh temporary folder) and, unless headless, its own X server with the
// window manager and the tray the suite asked for. start() runs before QApplication exists,
// sets DISPLAY and QT_QPA_PLATFORM; the services stop (by process id) when the object goes,
// or with the test process if it dies first.
class TestSession {
public:
    TestSession() = default;
    ~TestSession();
    TestSession(const TestSession&) = delete;
    TestSession& operator=(const TestSession&) = delete;

    // False, with the reason on stderr, when a service does not come up.
    bool start(SessionKind kind);
    void stop();

    QString display() const { return display_; }

private:
    bool startXvfb();
    bool startWindowManager();
    bool startTray();
    pid_t spawn(const std::vector<QByteArray>& argv, const QString& logName, int keepFd = -1);
    void printLog(const QString& logName) const;

    QByteArray root_;
    QString display_;
    std::vector<pid_t> pids_;
};

} // namespace vantrel::test
