// Shows plain-coloured windows for the screenshot tests, as a program of its own, so that
// the window list sees them as windows of another program. Each argument is one window:
// "x,y,width,height,#rrggbb,title" (the client area, global). Once every window is mapped,
// framed by the window manager and painted, prints "id <window id>" per window and "ready";
// quits when its standard input closes.
#include <QApplication>
#include <QElapsedTimer>
#include <QPalette>
#include <QSocketNotifier>
#include <QWidget>
#include <QWindow>

#include <cstdio>
#include <memory>
#include <unistd.h>
#include <vector>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    std::vector<std::unique_ptr<QWidget>> windows;
    for (const QString& spec : QApplication::arguments().mid(1)) {
        const QStringList f = spec.split(u',');
        if (f.size() != 6) {
            std::fprintf(stderr, "bad window spec: %s\n", qPrintable(spec));
            return 2;
        }
        auto window = std::make_unique<QWidget>();
        window->setWindowTitle(f[5]);
        QPalette palette;
        palette.setColor(QPalette::Window, QColor(f[4]));
        window->setPalette(palette);
        window->setAutoFillBackground(true);
        window->setGeometry(f[0].toInt(), f[1].toInt(), f[2].toInt(), f[3].toInt());
        window->show();
        windows.push_back(std::move(window));
    }
    // Exposed means mapped by the window manager and painted; a frame larger than the client
    // area means the window manager has put its frame around it.
    const auto settled = [&] {
        for (const auto& window : windows)
            if (!window->windowHandle() || !window->windowHandle()->isExposed()
                || window->frameGeometry() == window->geometry())
                return false;
        return true;
    };
    QElapsedTimer waited;
    waited.start();
    while (!settled()) {
        if (waited.elapsed() > 30000) {
            std::fprintf(stderr, "the windows were not shown within 30 s\n");
            return 1;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    }
    for (const auto& window : windows)
        std::printf("id %llu\n", static_cast<unsigned long long>(window->winId()));
    std::printf("ready\n");
    std::fflush(stdout);

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[64];
        if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0)
            QCoreApplication::quit();
    });
    return QApplication::exec();
}
