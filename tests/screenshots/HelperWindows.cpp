#include "HelperWindows.h"

#include <QApplication>
#include <QPalette>
#include <QSocketNotifier>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <cstdio>
#include <unistd.h>

namespace vantrel::test {
namespace {

constexpr const char* helperVariable = "VANTREL_TEST_HELPER_WINDOWS";

} // namespace

bool HelperWindows::start(const std::vector<Spec>& specs)
{
    QStringList lines;
    for (const Spec& s : specs)
        lines << QStringLiteral("%1,%2,%3,%4,%5,%6")
                     .arg(s.geometry.x())
                     .arg(s.geometry.y())
                     .arg(s.geometry.width())
                     .arg(s.geometry.height())
                     .arg(s.color.name(), s.title);
    process_ = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(helperVariable, lines.join(';'));
    process_->setProcessEnvironment(env);
    process_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_->start(QCoreApplication::applicationFilePath(),
                    {"--gtest_filter=HelperWindowsProcess.ShowWindows", "--gtest_also_run_disabled_tests"});
    if (!process_->waitForStarted(5000))
        return false;
    QByteArray output;
    const bool ready = waitUntil([&] {
        output += process_->readAllStandardOutput();
        return output.contains("ready\n") || process_->state() == QProcess::NotRunning;
    }, 10000);
    if (!ready || !output.contains("ready\n"))
        return false;
    for (const QByteArray& line : output.split('\n'))
        if (line.startsWith("id "))
            ids_.push_back(line.mid(3).toUInt());
    // Give the window manager a moment to frame and paint them.
    QThread::msleep(300);
    return ids_.size() == specs.size();
}

HelperWindows::~HelperWindows()
{
    if (!process_)
        return;
    process_->closeWriteChannel(); // the helper quits when its input closes
    if (!process_->waitForFinished(3000)) {
        process_->kill();
        process_->waitForFinished(3000);
    }
}

} // namespace vantrel::test

// Runs only as the helper process of HelperWindows.
TEST(HelperWindowsProcess, ShowWindows)
{
    const QByteArray specs = qgetenv("VANTREL_TEST_HELPER_WINDOWS");
    if (specs.isEmpty())
        GTEST_SKIP() << "helper for other tests";
    std::vector<std::unique_ptr<QWidget>> windows;
    for (const QByteArray& spec : specs.split(';')) {
        const QList<QByteArray> f = spec.split(',');
        ASSERT_EQ(f.size(), 6);
        auto window = std::make_unique<QWidget>();
        window->setWindowTitle(QString::fromUtf8(f[5]));
        QPalette palette;
        palette.setColor(QPalette::Window, QColor(QString::fromUtf8(f[4])));
        window->setPalette(palette);
        window->setAutoFillBackground(true);
        window->setGeometry(f[0].toInt(), f[1].toInt(), f[2].toInt(), f[3].toInt());
        window->show();
        windows.push_back(std::move(window));
    }
    for (auto& window : windows) {
        ASSERT_TRUE(vantrel::test::waitUntil([&] { return window->isVisible() && window->windowHandle()->isExposed(); }));
        std::printf("id %llu\n", static_cast<unsigned long long>(window->winId()));
    }
    std::printf("ready\n");
    std::fflush(stdout);
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    bool done = false;
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[64];
        if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0)
            done = true;
    });
    while (!done)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 100);
}
