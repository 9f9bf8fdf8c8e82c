// Writes the seed corpora of fuzz/corpus/ from the app's own encoders: each target starts from
// files the app itself writes. Usage: fuzz_make_seeds CORPUS_FOLDER. The movies are made by
// fuzz/make_movie_seeds.sh (FFmpeg's own tools), the update feed's seeds are written by hand.

#include "BoxFloods.h"

#include "annotation/model/AnnotationSnapshot.h"
#include "app/SettingsStore.h"
#include "export/BackdropStyle.h"
#include "export/ExportOptions.h"
#include "media/VideoWriter.h"
#include "platform/CrashRecord.h"
#include "platform/HeifEncoder.h"
#include "platform/PixelBuffer.h"
#include "platform/media/CrashSafeMovie.h"
#include "platform/UserDefaults.h"
#include "recording/settings/RecordingSettings.h"
#include "screenshots/ScreenshotSettings.h"
#include "tray/engine/TrayDocument.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QTemporaryDir>
#include <QUrl>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

using namespace vantrel;

namespace {

QDir root;

void write(const QString& target, const QString& name, const QByteArray& bytes)
{
    root.mkpath(target);
    QFile file(root.filePath(target + u'/' + name));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(file.fileName()));
        std::exit(1);
    }
}

// A file of very many tiny boxes (BoxFloods.h) of 16 KiB: some 2,000 boxes, past the most one
// walk of the recovery passes over.
void writeFlood(const QString& target, const QString& name, fuzz::BoxFlood flood)
{
    root.mkpath(target);
    const QString path = root.filePath(target + u'/' + name);
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const bool written = fd >= 0 && fuzz::writeBoxFlood(fd, flood, 16 << 10);
    if (fd < 0 || ::close(fd) != 0 || !written) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        std::exit(1);
    }
}

QByteArray json(const nlohmann::ordered_json& value)
{
    return QByteArray::fromStdString(value.dump());
}

QImage picture(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.fillRect(0, 0, width / 2, height, Qt::red);
    painter.setBrush(QColor(0, 0, 255, 128));
    painter.drawEllipse(QRect(width / 4, height / 4, width / 2, height / 2));
    return image;
}

QByteArray encoded(const QImage& image, const char* format, int quality = -1)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(quality);
    if (!writer.write(image)) {
        std::fprintf(stderr, "cannot encode %s\n", format);
        std::exit(1);
    }
    return bytes;
}

AnnotationSnapshot snapshot()
{
    AnnotationSnapshot s;
    AnnotationItemData arrow;
    arrow.kind = QStringLiteral("arrow");
    arrow.points = {{4, 4}, {40, 30}};
    arrow.color = {1, 0, 0, 1};
    arrow.lineWidth = 4;
    arrow.lineStyle = QStringLiteral("dashed");
    AnnotationItemData pen = arrow;
    pen.kind = QStringLiteral("pen");
    pen.points = {{1, 1}, {5, 9}, {12, 3}, {20, 20}};
    AnnotationItemData text;
    text.kind = QStringLiteral("text");
    text.points = {{10, 10}};
    text.text = QStringLiteral("Hi ✓");
    text.fontSize = 14;
    text.width = 40;
    text.textAlignment = QStringLiteral("center");
    text.fontFamily = QStringLiteral("serif");
    text.fontWeight = QStringLiteral("bold");
    AnnotationItemData sticker;
    sticker.kind = QStringLiteral("sticker");
    sticker.points = {{30, 30}};
    sticker.emoji = QStringLiteral("👍");
    sticker.fontSize = 24;
    s.items = {arrow, pen, text, sticker};
    s.redactions = {RedactionData{QUuid::createUuid(), QRectF(2, 2, 20, 10), std::nullopt}};
    s.cropRect = QRectF(1, 1, 60, 40);
    return s;
}

} // namespace

QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Waits for `done` (checked every millisecond) for at most a minute; false when it never was.
template <typename Done> bool waitFor(Done done)
{
    for (int i = 0; i < 60'000; ++i) {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// A recording of `seconds` at 64 × 64 with silent system sound, by the recorder's own writer:
// its hidden file as a crash while recording leaves it, and the movie it finishes into (a
// plain MP4 with the index at the front, as an export is too).
struct Recorded {
    QByteArray hidden;
    QByteArray finished;
};
Recorded record(double seconds)
{
    QTemporaryDir scratch;
    const QString path = QDir(scratch.path()).filePath(QStringLiteral("movie.mp4"));
    auto writer = VideoWriter::create(QUrl::fromLocalFile(path), QSizeF(64, 64), AudioSource::system);
    if (!writer) {
        std::fprintf(stderr, "cannot record %s\n", qPrintable(path));
        std::exit(1);
    }
    const int frames = static_cast<int>(seconds * VideoWriter::expectedFrameRate);
    constexpr int blockFrames = 480; // 10 ms
    int blocks = 0;
    for (int frame = 0; frame < frames; ++frame) {
        const double time = static_cast<double>(frame) / VideoWriter::expectedFrameRate;
        for (; blocks * blockFrames < (frame + 1) * VideoWriter::audioSampleRate / VideoWriter::expectedFrameRate;
             ++blocks) {
            AudioBlock block;
            block.uptime = static_cast<double>(blocks * blockFrames) / VideoWriter::audioSampleRate;
            block.samples.assign(static_cast<std::size_t>(blockFrames) * VideoWriter::audioChannels, 0.0f);
            (*writer)->appendSystemAudio(block);
        }
        waitFor([&] { return (*writer)->isReadyForVideo(); });
        auto picture = PixelBuffer::allocate(64, 64);
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x)
                reinterpret_cast<std::uint32_t*>(picture->row(y))[x] = 0xff000000u
                                                                       | static_cast<std::uint32_t>(frame * 4 + x + y);
        (*writer)->appendPixelBuffer(std::move(picture), time);
    }
    Recorded recorded;
    waitFor([&] { return (*writer)->videoFramesWritten() >= frames - 10; });
    recorded.hidden = contents(media::CrashSafeMovie::hiddenPathFor(path));
    QFuture<void> finished = (*writer)->finish();
    if (!waitFor([&] { return finished.isFinished(); }) || (*writer)->finishError()) {
        std::fprintf(stderr, "cannot finish %s\n", qPrintable(path));
        std::exit(1);
    }
    recorded.finished = contents((*writer)->outputURL().toLocalFile());
    return recorded;
}

int main(int argc, char** argv)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s CORPUS_FOLDER\n", argv[0]);
        return 2;
    }
    root = QDir(QString::fromLocal8Bit(argv[1]));

    // The stored records as SettingsStore writes them.
    RecordingSettings recording;
    write("recording_settings", "default.json", json(nlohmann::ordered_json(recording)));
    recording.captureMode = CaptureMode::region;
    recording.regionRect = QRectF(10, 20, 640, 360);
    recording.displayID = 1;
    recording.windowID = 4194307;
    recording.cameraDeviceID = QStringLiteral("/dev/video0");
    recording.microphoneDeviceID = QStringLiteral("alsa_input.usb-mic");
    write("recording_settings", "region.json", json(nlohmann::ordered_json(recording)));
    ScreenshotSettings screenshot;
    write("screenshot_settings", "default.json", json(nlohmann::ordered_json(screenshot)));
    screenshot.format = ImageFormat::jpeg;
    screenshot.quality = 0.7;
    screenshot.mode = ScreenshotMode::window;
    write("screenshot_settings", "jpeg-window.json", json(nlohmann::ordered_json(screenshot)));
    ExportOptions options;
    write("export_options", "default.json", json(nlohmann::ordered_json(options)));
    options.format = ExportFormat::gif;
    options.gifFPS = 20;
    options.gifMaxWidth = 480;
    options.gifLoopForever = false;
    write("export_options", "gif.json", json(nlohmann::ordered_json(options)));
    BackdropStyle backdrop;
    write("backdrop_style", "default.json", json(nlohmann::ordered_json(backdrop)));
    backdrop.enabled = false;
    backdrop.shadowEnabled = false;
    backdrop.paddingFraction = 0.25;
    write("backdrop_style", "off.json", json(nlohmann::ordered_json(backdrop)));
    write("backdrop_style", "older-build.json", R"({"enabled":true,"preset":"sunset"})");

    // The defaults file with one value of each kind, the records among them.
    {
        QTemporaryDir scratch;
        const QString path = QDir(scratch.path()).filePath("defaults.json");
        UserDefaults defaults(path);
        defaults.set(QStringLiteral("settings.tab"), QStringLiteral("recording"));
        defaults.set(QStringLiteral("prefs.countdownSeconds"), qint64(3));
        defaults.set(QStringLiteral("prefs.volume"), 0.75);
        defaults.set(QStringLiteral("prefs.nan"), std::numeric_limits<double>::quiet_NaN());
        defaults.set(QStringLiteral("prefs.launchAtLogin"), true);
        SettingsStore::save(ScreenshotSettings{}, QStringLiteral("screenshot.settings"), defaults);
        // The file is written off the calling thread: it is read once the last write is done.
        defaults.flush();
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        write("user_defaults", "defaults.json", file.readAll());
    }

    // The tray's document and an annotation snapshot of its kinds.
    TrayDocumentData tray;
    const QUuid first = QUuid::createUuid();
    const QUuid second = QUuid::createUuid();
    tray.shots = {{first, TrayDocumentData::fileName(first), std::nullopt, QStringLiteral("/home/u/Pictures/a.png")},
                  {second, TrayDocumentData::fileName(second), QRectF(100, 50, 640, 480), std::nullopt}};
    tray.layoutKind = QStringLiteral("freeform");
    tray.gridColumns = 3;
    tray.annotations = snapshot();
    tray.annotations.items[0].anchorID = first;
    write("tray_document", "two-shots.json", *tray.encoded());
    write("tray_document", "empty.json", *TrayDocumentData{}.encoded());
    write("annotation_snapshot", "four-kinds.json", json(*snapshot().encoded()));

    // A whole crash record and one cut short.
    const CrashRecord crash{"1.4.0", "debian 12", "x86_64", "ThinkPad X1 Carbon", SIGSEGV, 1};
    write("crash_record", "segv.crash", crash.serialized());
    write("crash_record", "cut-short.crash", crash.serialized().left(60));

    // Records of hidden files being written, as the launch's sweep reads them.
    write("unfinished_record", "export.record", "2049 1234567\n/home/user/Videos/.long_edited.mp4.part");
    write("unfinished_record", "numbered.record", "64769 42\n/tmp/.out.gif.part-2");

    // Images as other programs and the app write them (the GIF is a two-frame animation).
    const QImage image = picture(48, 32);
    write("image_import", "shot.png", encoded(image, "png"));
    write("image_import", "photo.jpg", encoded(image.convertToFormat(QImage::Format_RGB32), "jpeg", 80));
    write("image_import", "two-frames.gif",
          QByteArray::fromHex("47494638396102000100800000ff00000000ff21f904000a0000002c00"
                              "00000002000100000202040a0021f904000a0000002c0000000002000100"
                              "0002024c0a003b"));
    if (const auto heic = HeifEncoder::encode(image, 0.5))
        write("image_import", "shot.heic", *heic);

    // What recovery finds: the hidden file of a recording the process died writing, whole and
    // cut inside its last fragment, and a finished movie (another writer's, not a recording).
    const Recorded recorded = record(1.5);
    write("recovered_movie", "recording.mp4.part", recorded.hidden);
    write("recovered_movie", "cut-short.mp4.part", recorded.hidden.left(recorded.hidden.size() * 3 / 4));
    write("recovered_movie", "finished.mp4", recorded.finished);
    writeFlood("recovered_movie", "tiny-boxes.mp4.part", fuzz::BoxFlood::tinyBoxes);
    writeFlood("recovered_movie", "tiny-header-children.mp4.part", fuzz::BoxFlood::tinyHeaderChildren);
    writeFlood("recovered_movie", "empty-fragments.mp4.part", fuzz::BoxFlood::emptyFragments);
    writeFlood("recovered_movie", "hollow-fragments.mp4.part", fuzz::BoxFlood::hollowFragments);
    return 0;
}
