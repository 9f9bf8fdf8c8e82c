// Catches the termination signals as the app does and says what it got on stdout. With
// "quit" the first signal ends the event loop (exit 0, like the app's Quit road); with
// "linger" it keeps running, as while a recording is still being saved.
#include "platform/TerminationSignals.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2 || (std::strcmp(argv[1], "quit") != 0 && std::strcmp(argv[1], "linger") != 0)) {
        std::fprintf(stderr, "usage: %s quit|linger\n", argv[0]);
        return 2;
    }
    const bool quit = std::strcmp(argv[1], "quit") == 0;
    const auto signals_ = vantrel::TerminationSignals::install([quit](int signal) {
        std::printf("received %s\n", vantrel::TerminationSignals::name(signal));
        std::fflush(stdout);
        if (quit)
            // Not qApp: with Qt Gui's headers seen it names a QGuiApplication, which this is not.
            QTimer::singleShot(0, QCoreApplication::instance(), &QCoreApplication::quit);
    });
    if (!signals_)
        return 3;
    std::printf("ready\n");
    std::fflush(stdout);
    return QCoreApplication::exec();
}
