// One of the program's writers, stopped in the middle of its file for a test to kill: once
// the writer is held (see FilePlacement::testing::holdAt; an export at its first progress
// report) it says "writing" on stdout and waits to be killed. The file system it writes to is
// taken as it is ("nameless"), as one without nameless files ("named"), or as one without
// nameless files, a no-replace rename or hard links ("namedWithoutLinks"). Exits 0 only if
// the write ends, which the test does not wait for.
#include "export/engine/VideoExporter.h"
#include "platform/FilePlacement.h"
#include "platform/LoginItem.h"
#include "platform/UserDefaults.h"
#include "screenshots/ImageExport.h"
#include "tray/engine/TrayPersistence.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QImage>
#include <QUuid>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

namespace {

[[noreturn]] void sayWritingAndWait()
{
    std::printf("writing\n");
    std::fflush(stdout);
    for (;;)
        std::this_thread::sleep_for(std::chrono::seconds(1));
}

// A picture that does not compress to nothing.
QImage picture(int side)
{
    QImage image(side, side, QImage::Format_ARGB32);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            image.setPixel(x, y, qRgba((x * 7) & 0xff, (y * 13) & 0xff, ((x ^ y) * 3) & 0xff, 255));
    return image;
}

int exportMovie(const QString& source, const QString& destination, vantrel::ExportFormat format)
{
    using namespace vantrel;
    auto loaded = TimelineSource::load(source);
    if (!loaded)
        return 3;
    VideoExporter::Request request;
    request.sources.append(*loaded);
    request.clips.append({QUuid::createUuid(), loaded->id, 0.0, loaded->duration, false});
    request.options.format = format;
    request.backdrop.enabled = false;
    request.destination = destination;
    const auto done = VideoExporter::run(request,
                                         [](double fraction) {
                                             if (fraction < 1.0)
                                                 sayWritingAndWait();
                                         },
                                         {});
    return done ? 0 : 4;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 5) {
        std::fprintf(stderr,
                     "usage: %s screenshot|trayImage|trayDocument|settings|autostart|mp4Export|gifExport <folder> "
                     "nameless|named|namedWithoutLinks written|nameReserved [source movie]\n",
                     argv[0]);
        return 2;
    }
    using namespace vantrel;
    const QString writer = args[1];
    const QDir folder(args[2]);
    const QString fileSystem = args[3];
    FilePlacement::testing::refuseNameless(fileSystem != QLatin1String("nameless"));
    if (fileSystem == QLatin1String("namedWithoutLinks"))
        FilePlacement::testing::refuseCalls(EINVAL, EPERM);
    // The tray writes its image first and its document second. An export holds at its first
    // progress report instead.
    const int holdAtWrite = writer == QLatin1String("trayDocument") ? 2 : 1;
    int writes = 0;
    if (!writer.endsWith(QLatin1String("Export"))) {
        FilePlacement::testing::holdAt(args[4] == QLatin1String("nameReserved")
                                           ? FilePlacement::testing::Moment::nameReserved
                                           : FilePlacement::testing::Moment::written,
                                       [&writes, holdAtWrite] {
                                           if (++writes == holdAtWrite)
                                               sayWritingAndWait();
                                       });
    }

    if (writer == QLatin1String("screenshot")) {
        const auto saved = ImageExport::encodeAndSaveNew(picture(600), ImageFormat::png, 0.9, folder.path(),
                                                         QStringLiteral("screenshot"), {},
                                                         QDateTime::currentDateTime());
        return saved.url ? 0 : 4;
    }
    if (writer == QLatin1String("trayImage") || writer == QLatin1String("trayDocument")) {
        TrayPersistence persistence(folder.path(), std::chrono::milliseconds(0));
        persistence.restoreFinished();
        TrayState state;
        TrayDocumentData::ShotRecord shot;
        shot.id = QUuid::createUuid();
        shot.file = TrayDocumentData::fileName(shot.id);
        state.data.shots.append(shot);
        state.images.insert(shot.id, picture(300));
        persistence.scheduleSave(state);
        persistence.flush();
        return persistence.saveError().isEmpty() ? 0 : 4;
    }
    if (writer == QLatin1String("settings")) {
        UserDefaults defaults(folder.filePath(QStringLiteral("settings.json")));
        defaults.set(QStringLiteral("launchCount"), DefaultsValue(qint64(1)));
        defaults.flush();
        return 0;
    }
    if (writer == QLatin1String("autostart")) {
        const LoginItem item(folder.path(), QStringLiteral("/usr/bin/vantrel"));
        return item.setEnabled(true) ? 0 : 4;
    }
    if (args.size() == 6 && writer == QLatin1String("mp4Export"))
        return exportMovie(args[5], folder.filePath(QStringLiteral("out.mp4")), ExportFormat::mp4);
    if (args.size() == 6 && writer == QLatin1String("gifExport"))
        return exportMovie(args[5], folder.filePath(QStringLiteral("out.gif")), ExportFormat::gif);
    std::fprintf(stderr, "unknown writer %s\n", argv[1]);
    return 2;
}
