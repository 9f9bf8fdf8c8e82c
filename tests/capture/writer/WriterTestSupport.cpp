#include "WriterTestSupport.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QProcess>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numbers>
#include <random>
#include <thread>

namespace vantrel::test {

namespace {

std::vector<TimedValue> framesWithTag(const QJsonObject& json, const QString& tag)
{
    std::vector<TimedValue> values;
    for (const auto& entry : json.value(QStringLiteral("frames")).toArray()) {
        const QJsonObject frame = entry.toObject();
        const QString time = frame.value(QStringLiteral("pts_time")).toString();
        const QString value = frame.value(QStringLiteral("tags")).toObject().value(tag).toString();
        if (time.isEmpty() || value.isEmpty())
            continue;
        bool ok = false;
        double level = value.toDouble(&ok);
        if (!ok) // "-inf" for digital silence
            level = -1000.0;
        values.push_back({time.toDouble(), level});
    }
    std::sort(values.begin(), values.end(), [](const TimedValue& a, const TimedValue& b) { return a.time < b.time; });
    return values;
}

// Filter-graph quoting for a file name inside movie=/amovie=.
QString graphQuoted(const QString& path)
{
    QString quoted = path;
    quoted.replace(u'\\', QStringLiteral("\\\\")).replace(u'\'', QStringLiteral("\\'")).replace(u':', QStringLiteral("\\:"));
    return u'\'' + quoted + u'\'';
}

} // namespace

QJsonObject ffprobe(const QStringList& args, const QString& path)
{
    QProcess process;
    QStringList all{QStringLiteral("-v"), QStringLiteral("error")};
    all << args << QStringLiteral("-of") << QStringLiteral("json");
    if (!path.isEmpty())
        all << path;
    process.start(QStringLiteral("ffprobe"), all);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return {};
    return QJsonDocument::fromJson(process.readAllStandardOutput()).object();
}

QJsonObject probeStreams(const QString& path)
{
    return ffprobe({QStringLiteral("-show_streams"), QStringLiteral("-show_format")}, path);
}

std::vector<double> videoPacketTimes(const QString& path)
{
    const QJsonObject json = ffprobe({QStringLiteral("-select_streams"), QStringLiteral("v:0"),
                                      QStringLiteral("-show_entries"), QStringLiteral("packet=pts_time")},
                                     path);
    std::vector<double> times;
    for (const auto& entry : json.value(QStringLiteral("packets")).toArray())
        times.push_back(entry.toObject().value(QStringLiteral("pts_time")).toString().toDouble());
    std::sort(times.begin(), times.end());
    return times;
}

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
        packets.push_back({packet.value(QStringLiteral("pts_time")).toString().toDouble(),
                           packet.value(QStringLiteral("flags")).toString().startsWith(u'K')});
    }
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
    const QJsonObject json = ffprobe({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                      QStringLiteral("movie=%1,signalstats").arg(graphQuoted(path)),
                                      QStringLiteral("-show_entries"),
                                      QStringLiteral("frame=pts_time:frame_tags=lavfi.signalstats.YAVG")},
                                     QString());
    return framesWithTag(json, QStringLiteral("lavfi.signalstats.YAVG"));
}

std::vector<TimedValue> audioLevels(const QString& path, int streamIndex)
{
    const QJsonObject json =
        ffprobe({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                 QStringLiteral("amovie=%1:si=%2,astats=metadata=1:reset=1").arg(graphQuoted(path)).arg(streamIndex),
                 QStringLiteral("-show_entries"),
                 QStringLiteral("frame=pts_time:frame_tags=lavfi.astats.Overall.RMS_level")},
                QString());
    return framesWithTag(json, QStringLiteral("lavfi.astats.Overall.RMS_level"));
}

std::optional<double> firstAbove(const std::vector<TimedValue>& values, double threshold, double from)
{
    for (const TimedValue& v : values) {
        if (v.time >= from && v.value > threshold)
            return v.time;
    }
    return std::nullopt;
}

PixelBufferRef solidFrame(int width, int height, uint32_t colour)
{
    auto buffer = PixelBuffer::allocate(width, height);
    for (int y = 0; y < height; ++y)
        std::fill_n(reinterpret_cast<uint32_t*>(buffer->row(y)), width, colour);
    return buffer;
}

PixelBufferRef noiseFrame(int width, int height, uint32_t seed)
{
    auto buffer = PixelBuffer::allocate(width, height);
    std::minstd_rand random(seed);
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(buffer->row(y));
        for (int x = 0; x < width; ++x)
            row[x] = 0xff000000u | (static_cast<uint32_t>(random()) & 0xffffffu);
    }
    return buffer;
}

AudioBlock toneBlock(double uptime, int frames, double frequency, double amplitude, int rate, int channels)
{
    AudioBlock block;
    block.sampleRate = rate;
    block.channels = channels;
    block.uptime = uptime;
    block.samples.resize(static_cast<std::size_t>(frames) * channels);
    for (int i = 0; i < frames; ++i) {
        const double t = uptime + static_cast<double>(i) / rate;
        const float value = static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * frequency * t));
        for (int c = 0; c < channels; ++c)
            block.samples[static_cast<std::size_t>(i) * channels + c] = value;
    }
    return block;
}

AudioBlock noiseBlock(double uptime, int frames, uint32_t seed, int rate, int channels)
{
    AudioBlock block;
    block.sampleRate = rate;
    block.channels = channels;
    block.uptime = uptime;
    std::minstd_rand random(seed);
    std::uniform_real_distribution<float> amplitude(-0.5f, 0.5f);
    block.samples.resize(static_cast<std::size_t>(frames) * channels);
    for (float& sample : block.samples)
        sample = amplitude(random);
    return block;
}

bool waitUntilReady(const VideoWriter& writer, double limitSec)
{
    const auto deadline = std::chrono::steady_clock::now()
                          + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                              std::chrono::duration<double>(limitSec));
    while (!writer.isReadyForVideo()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

bool finishAndWait(VideoWriter& writer)
{
    QFuture<void> done = writer.finish();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done.isFinished()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

void feed(VideoWriter& writer, const Span& span, int width, int height)
{
    constexpr double frameStep = 1.0 / 60.0;
    constexpr int blockFrames = 480; // 10 ms at 48 kHz
    constexpr double blockStep = blockFrames / 48000.0;
    const auto marked = [&span](double t) { return t >= span.markOn && t < span.markOff; };
    const PixelBufferRef dark = solidFrame(width, height, 0xff202020u);
    const PixelBufferRef white = solidFrame(width, height, 0xffffffffu);

    // Integer steps keep the times exact multiples, so no sample drifts across a boundary.
    long frame = 0;
    long block = 0;
    for (;;) {
        const double frameTime = span.from + frame * frameStep;
        const double blockTime = span.from + block * blockStep;
        if (frameTime >= span.to && blockTime >= span.to)
            break;
        if (blockTime <= frameTime && blockTime < span.to) {
            const bool on = marked(blockTime);
            writer.appendSystemAudio(toneBlock(blockTime, blockFrames, 1000.0, on ? 0.5 : 0.0));
            writer.appendMic(toneBlock(blockTime, blockFrames, 1000.0, on && span.markMic ? 0.5 : 0.0));
            ++block;
        } else {
            waitUntilReady(writer);
            // A fresh buffer each time, as the compositor hands over pooled buffers.
            const PixelBufferRef& source = marked(frameTime) ? white : dark;
            auto copy = PixelBuffer::allocate(width, height);
            for (int y = 0; y < height; ++y)
                std::copy_n(source->row(y), width * 4, copy->row(y));
            writer.appendPixelBuffer(std::move(copy), frameTime);
            ++frame;
        }
    }
}

bool fileExists(const QString& path)
{
    return QFileInfo::exists(path);
}

QStringList topLevelBoxes(const QString& path)
{
    QFile file(path);
    QStringList boxes;
    if (!file.open(QIODevice::ReadOnly))
        return boxes;
    qint64 offset = 0;
    while (offset + 8 <= file.size()) {
        file.seek(offset);
        const QByteArray header = file.read(16);
        if (header.size() < 8)
            break;
        const auto byte = [&header](int i) { return static_cast<quint64>(static_cast<uint8_t>(header[i])); };
        quint64 size = byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3);
        if (size == 1 && header.size() >= 16) {
            size = 0;
            for (int i = 8; i < 16; ++i)
                size = size << 8 | byte(i);
        } else if (size == 0) {
            size = static_cast<quint64>(file.size() - offset);
        }
        boxes << QString::fromLatin1(header.mid(4, 4));
        if (size < 8)
            break;
        offset += static_cast<qint64>(size);
    }
    return boxes;
}

} // namespace vantrel::test
