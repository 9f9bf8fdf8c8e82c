// Writes every typed case of TypedDefaults.h into the defaults file named by its argument,
// as another process would, and exits 0; the restart test reads the file back.
#include "helpers/TypedDefaults.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 2) {
        std::fprintf(stderr, "usage: %s DEFAULTS_FILE\n", argv[0]);
        return 2;
    }
    vantrel::UserDefaults defaults(arguments.at(1));
    for (const auto& c : vantrel::test::typedCases())
        defaults.set(QString::fromUtf8(c.key), c.value);
    return 0;
}
