/*
 * Runs ffprobe and ffmpeg as child processes and turns their output into plain values for tests to
 * compare. The ffprobe queries go through ffprobe(), which gives an empty object on failure, so
 * the readers built on it then return empty or zero results and no error. The brightness and level
 * readers pass a filter graph as the input instead of a file, and collect its per-frame tags
 * through framesWithTag(). The frame grabbers have ffmpeg write a PNG and load that, while
 * topLevelBoxes() parses the file's bytes itself.
 */
#include "support/Ffprobe.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>

#include <algorithm>
#include <utility>

namespace vantrel::test {

namespace {

std::vector<TimedValue> framesWithTag(const QJsonObject& json, const QString& tag)
{
    std::vector<TimedValue> values;
    for (const auto& entry : json.value(QStringLiteral("frames")).toArray()) {
        const QJsonObject frame = entry.toObject();
        // ffprobe writes times and tags as JSON strings, so they are read as text and then
        // converted.
        const QString time = frame.value(QStringLiteral("pts_time")).toString();
        const QString value = frame.value(QStringLiteral("tags")).toObject().value(tag).toString();
        // A frame without a time or without the tag is left out, so the result can be shorter than
        // the list of frames.
        if (time.isEmpty() || value.isEmpty())
            continue;
        bool ok = false;
        double level = value.toDouble(&ok);
        if (!ok) // "-inf" for digital silence
            level = -1000.0;
        values.push_back({time.toDouble(), level});
    }
    // firstAbove() takes the first match in list order, which is the earliest one only when the
    // list is sorted by time.
    std::sort(values.begin(), values.end(), [](const TimedValue& a, const TimedValue& b) { return a.time < b.time; });
    return values;
}

// Filter-graph quoting for a file name inside movie=/amovie=.
QString graphQuoted(const QString& path)
{
    // Backslashes are doubled first; done later, this would also double the ones added for the
    // other characters. For example, /tmp/a:b.mp4 becomes '/tmp/a\:b.mp4', so the colon does not
    // end the file name option.
    QString quoted = path;
    quoted.replace(u'\\', QStringLiteral("\\\\"))
        .replace(u'\'', QStringLiteral("\\'"))
        .replace(u':', QStringLiteral("\\:"));
    return u'\'' + quoted + u'\'';
}

} // namespace

QJsonObject ffprobe(const QStringList& args, const QString& path)
{
    QProcess process;
    QStringList all{QStringLiteral("-v"), QStringLiteral("error")};
    all << args << QStringLiteral("-of") << QStringLiteral("json");
    // An empty path adds no argument, for callers that already name their input with -i in `args`.
    if (!path.isEmpty())
        all << path;
    process.start(QStringLiteral("ffprobe"), all);
    // Waits up to a minute. A program that cannot be started, runs out of time, crashes or exits
    // with an error gives an empty object; one still running is killed when `process` goes out of
    // scope.
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return {};
    return QJsonDocument::fromJson(process.readAllStandardOutput()).object();
}

QJsonObject probeStreams(const QString& path)
{
    return ffprobe({QStringLiteral("-show_streams"), QStringLiteral("-show_format")}, path);
}

namespace {

// One field of every video packet, in file order.
std::vector<QJsonValue> videoPacketField(const QString& path, const QString& field)
{
    const QJsonObject json = ffprobe({QStringLiteral("-select_streams"), QStringLiteral("v:0"),
                                      QStringLiteral("-show_entries"), QStringLiteral("packet=") + field},
                                     path);
    std::vector<QJsonValue> values;
    // A packet without the field still adds an undefined value, so the result has one entry per
    // packet.
    for (const auto& entry : json.value(QStringLiteral("packets")).toArray())
        values.push_back(entry.toObject().value(field));
    return values;
}

} // namespace

std::vector<double> videoPacketTimes(const QString& path)
{
    std::vector<double> times;
    for (const QJsonValue& value : videoPacketField(path, QStringLiteral("pts_time")))
        times.push_back(value.toString().toDouble());
    // Packets lie in the file in decoding order, which differs from presentation order when there
    // are B-frames.
    std::sort(times.begin(), times.end());
    return times;
}

std::vector<qint64> videoPacketDurations(const QString& path)
{
    std::vector<qint64> durations;
    for (const QJsonValue& value : videoPacketField(path, QStringLiteral("duration")))
        durations.push_back(value.toInteger());
    return durations;
}

// Key frames at pictures 0, 30 and 60 give {0, 30, 30}: `last` starts at 0, so the first entry is
// an index and the later ones are gaps.
std::vector<int> keyFrameDistances(const QString& path)
{
    const QJsonObject json = ffprobe({QStringLiteral("-select_streams"), QStringLiteral("v:0"),
                                      QStringLiteral("-show_entries"), QStringLiteral("packet=pts_time,flags")},
                                     path);
    struct Packet {
        double time;
        bool key;
    };
    std::vector<Packet> packets;
    for (const auto& entry : json.value(QStringLiteral("packets")).toArray()) {
        const QJsonObject packet = entry.toObject();
        // The flags are a short string that begins with K for a key frame.
        packets.push_back({packet.value(QStringLiteral("pts_time")).toString().toDouble(),
                           packet.value(QStringLiteral("flags")).toString().startsWith(u'K')});
    }
    // Sorted by time so that an index counts pictures as shown, not as stored.
    std::sort(packets.begin(), packets.end(), [](const Packet& a, const Packet& b) { return a.time < b.time; });
    std::vector<int> distances;
    int last = 0;
    for (int i = 0; i < static_cast<int>(packets.size()); ++i) {
        if (!packets[i].key)
            continue;
        distances.push_back(i - last);
        last = i;
    }
    return distances;
}

std::vector<TimedValue> videoBrightness(const QString& path)
{
    // The movie source decodes the file inside the graph, and signalstats tags each frame with its
    // mean luma.
    const QJsonObject json = ffprobe({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                      QStringLiteral("movie=%1,signalstats").arg(graphQuoted(path)),
                                      QStringLiteral("-show_entries"),
                                      QStringLiteral("frame=pts_time:frame_tags=lavfi.signalstats.YAVG")},
                                     QString());
    return framesWithTag(json, QStringLiteral("lavfi.signalstats.YAVG"));
}

std::vector<TimedValue> audioLevels(const QString& path, int streamIndex)
{
    // With metadata=1, astats writes its figures as frame tags; with reset=1 it starts afresh for
    // each frame. Without the reset, a level would cover all the sound so far and blur where a
    // tone begins.
    const QJsonObject json = ffprobe(
        {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
         QStringLiteral("amovie=%1:si=%2,astats=metadata=1:reset=1").arg(graphQuoted(path)).arg(streamIndex),
         QStringLiteral("-show_entries"), QStringLiteral("frame=pts_time:frame_tags=lavfi.astats.Overall.RMS_level")},
        QString());
    return framesWithTag(json, QStringLiteral("lavfi.astats.Overall.RMS_level"));
}

std::optional<double> firstAbove(const std::vector<TimedValue>& values, double threshold, double from)
{
    for (const TimedValue& v : values) {
        // `from` is inclusive and the threshold is not. With (0.0, -90), (0.1, -20), (0.2, -20)
        // and threshold -40, the answer is 0.1, or 0.2 when `from` is 0.15.
        if (v.time >= from && v.value > threshold)
            return v.time;
    }
    return std::nullopt;
}

MovieInfo probeMovie(const QString& path)
{
    // -count_packets makes ffprobe read through the file to fill nb_read_packets, so the count
    // comes from the packets present, not from a header.
    const QJsonObject root = ffprobe(
        {QStringLiteral("-count_packets"), QStringLiteral("-show_entries"),
         QStringLiteral("stream=codec_type,codec_name,width,height,duration,nb_read_packets:"
                        "format=duration")},
        path);
    MovieInfo info;
    bool firstVideo = true;
    for (const QJsonValue& s : root.value(QStringLiteral("streams")).toArray()) {
        const QJsonObject stream = s.toObject();
        const QString type = stream.value(QStringLiteral("codec_type")).toString();
        if (type == QStringLiteral("video")) {
            info.videoCodecs << stream.value(QStringLiteral("codec_name")).toString();
            // True for the first video stream only; later ones add their codec name and leave the
            // size, count and duration alone.
            if (!std::exchange(firstVideo, false))
                continue;
            info.width = stream.value(QStringLiteral("width")).toInt();
            info.height = stream.value(QStringLiteral("height")).toInt();
            info.videoFrames = stream.value(QStringLiteral("nb_read_packets")).toString().toLongLong();
            info.videoDurationSec = stream.value(QStringLiteral("duration")).toString().toDouble();
        } else if (type == QStringLiteral("audio")) {
            info.audioCodecs << stream.value(QStringLiteral("codec_name")).toString();
        }
    }
    info.durationSec =
        root.value(QStringLiteral("format")).toObject().value(QStringLiteral("duration")).toString().toDouble();
    return info;
}

QImage frameAt(const QString& path, double atSec, const QString& scratchDir)
{
    const QString png = scratchDir + QStringLiteral("/frame.png");
    // Removes the picture of an earlier call, so that a run that writes nothing yields a null
    // image and not a stale frame.
    QFile::remove(png);
    QProcess ffmpeg;
    // -ss stands before -i, so ffmpeg seeks in the input instead of decoding everything up to
    // `atSec`.
    ffmpeg.start(QStringLiteral("ffmpeg"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"),
                                            QStringLiteral("-ss"), QString::number(atSec), QStringLiteral("-i"), path,
                                            QStringLiteral("-frames:v"), QStringLiteral("1"), png});
    if (!ffmpeg.waitForFinished(60000))
        return {};
    return QImage(png);
}

QImage lastFrame(const QString& path, const QString& scratchDir)
{
    const QString png = scratchDir + QStringLiteral("/last-frame.png");
    QFile::remove(png);
    // Decodes the last second and keeps overwriting the one picture, so the last frame stays.
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"),
                                            QStringLiteral("-sseof"), QStringLiteral("-1"), QStringLiteral("-i"), path,
                                            QStringLiteral("-update"), QStringLiteral("1"), png});
    if (!ffmpeg.waitForFinished(60000))
        return {};
    return QImage(png);
}

QStringList topLevelBoxes(const QString& path)
{
    QFile file(path);
    QStringList boxes;
    if (!file.open(QIODevice::ReadOnly))
        return boxes;
    qint64 offset = 0;
    // Walks from box to box by size without reading the contents; fewer than 8 bytes left over at
    // the end are ignored.
    while (offset + 8 <= file.size()) {
        file.seek(offset);
        // 16 bytes cover the usual 8-byte header and the 64-bit size that may follow it. Near the
        // end of the file fewer may come back.
        const QByteArray header = file.read(16);
        if (header.size() < 8)
            break;
        // Goes through uint8_t so that a byte of 0x80 or more is not sign-extended into the upper
        // bits of the size.
        const auto byte = [&header](int i) { return static_cast<quint64>(static_cast<uint8_t>(header[i])); };
        quint64 size = byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3);
        // A size of 1 means that the real size is in the 8 bytes after the type.
        if (size == 1 && header.size() >= 16) {
            size = 0;
            for (int i = 8; i < 16; ++i)
                size = size << 8 | byte(i);
        } else if (size == 0) {
            // A size of 0 means that the box runs to the end of the file, so the walk ends after
            // it.
            size = static_cast<quint64>(file.size() - offset);
        }
        boxes << QString::fromLatin1(header.mid(4, 4));
        // A size smaller than the header cannot be right, and a 64-bit size of 0 would keep the
        // loop at the same offset for ever. The box's type is already listed by then.
        if (size < 8)
            break;
        offset += static_cast<qint64>(size);
    }
    return boxes;
}

} // namespace vantrel::test
