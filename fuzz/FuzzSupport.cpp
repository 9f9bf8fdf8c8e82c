#include "FuzzSupport.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

std::unique_ptr<QTemporaryDir>& scratch()
{
    static std::unique_ptr<QTemporaryDir> folder;
    return folder;
}

} // namespace

// Called once before the first input by every engine that knows the libFuzzer interface.
// Decoders of images, fonts and logging need the application object; with the offscreen
// platform no display is needed. The log is silenced (every rejected input logs a line) but for
// fatal messages.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static auto* app = new QGuiApplication(*argc, *argv);
    Q_UNUSED(app);
    // A fatal message ends the process (an abort the engine records): that one is kept.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& message) {
        if (type == QtFatalMsg)
            std::fprintf(stderr, "fatal: %s\n", qPrintable(message));
    });
    const QString base = QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm") : QDir::tempPath();
    scratch() = std::make_unique<QTemporaryDir>(base + QStringLiteral("/vantrel-fuzz-XXXXXX"));
    return 0;
}

namespace vantrel::fuzz {

QByteArray bytes(const std::uint8_t* data, std::size_t size)
{
    return QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
}

QString emptyScratchFolder()
{
    QDir folder(scratch()->path());
    for (const QString& name : folder.entryList(QDir::Files | QDir::Hidden | QDir::System))
        folder.remove(name);
    return folder.path();
}

QString writeScratchFile(const QString& name, const QByteArray& bytes)
{
    const QString path = QDir(emptyScratchFolder()).filePath(name);
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(bytes);
    return path;
}

} // namespace vantrel::fuzz
