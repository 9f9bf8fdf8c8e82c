#include "shell/VantrelApp.h"
#include "platform/Clock.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vantrel"));
    QApplication::setOrganizationName(QStringLiteral("Vantrel"));
    QApplication::setQuitOnLastWindowClosed(false);
    vantrel::VantrelApp vantrelApp(vantrel::Clock::system());
    return QApplication::exec();
}
