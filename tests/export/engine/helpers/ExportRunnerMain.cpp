// Exports one movie to MP4 and stops still in the middle, for a test to kill: once the first
// progress report is in, it says "exporting" on stdout and waits to be killed. With "named"
// the file system is taken to have no nameless files, so the export writes under a hidden
// name. Exits 0 only if the export ends, which the test does not wait for.
#include "export/engine/VideoExporter.h"
#include "platform/FilePlacement.h"

#include <QCoreApplication>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 4 || (std::strcmp(argv[3], "nameless") != 0 && std::strcmp(argv[3], "named") != 0)) {
        std::fprintf(stderr, "usage: %s <source movie> <destination> nameless|named\n", argv[0]);
        return 2;
    }
    using namespace vantrel;
    FilePlacement::testing::refuseNameless(std::strcmp(argv[3], "named") == 0);
    auto source = TimelineSource::load(QString::fromLocal8Bit(argv[1]));
    if (!source)
        return 3;
    VideoExporter::Request request;
    request.sources.append(*source);
    request.clips.append({QUuid::createUuid(), source->id, 0.0, source->duration, false});
    request.options.format = ExportFormat::mp4;
    request.backdrop.enabled = false;
    request.destination = QString::fromLocal8Bit(argv[2]);
    const auto done = VideoExporter::run(request,
                                         [](double fraction) {
                                             if (fraction >= 1.0)
                                                 return;
                                             std::printf("exporting\n");
                                             std::fflush(stdout);
                                             for (;;)
                                                 std::this_thread::sleep_for(std::chrono::seconds(1));
                                         },
                                         {});
    return done ? 0 : 4;
}
