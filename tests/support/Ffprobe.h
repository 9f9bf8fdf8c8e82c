#pragma once

// Reading movie files back with the ffprobe and ffmpeg programs, the oracle for what the
// writer and the application produce.

#include <QImage>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace vantrel::test {

// Runs `ffprobe -v error <args> -of json <path>` and returns its JSON (empty on failure).
QJsonObject ffprobe(const QStringList& args, const QString& path);
// `-show_streams -show_format`.
QJsonObject probeStreams(const QString& path);
// Times (seconds) of the video packets, in presentation order.
std::vector<double> videoPacketTimes(const QString& path);
// Durations of the video packets in the stream's time base (hundredths of a second for a
// GIF: each frame's delay), in file order.
std::vector<qint64> videoPacketDurations(const QString& path);
// Distances in frames between consecutive key frames of the video stream, the first key
// frame's index first.
std::vector<int> keyFrameDistances(const QString& path);
// One (time, value) per decoded frame: the mean luma of video frames, or the RMS level in dB
// of audio frames of the stream with absolute index `streamIndex`.
struct TimedValue {
    double time;
    double value;
};
std::vector<TimedValue> videoBrightness(const QString& path);
std::vector<TimedValue> audioLevels(const QString& path, int streamIndex);
// The time of the first entry at or after `from` whose value is above `threshold`.
std::optional<double> firstAbove(const std::vector<TimedValue>& values, double threshold, double from = 0.0);

// The facts of a movie file most tests check: codecs, the first video stream's size, its
// packet count and duration, and the container's duration.
struct MovieInfo {
    QStringList videoCodecs;
    QStringList audioCodecs;
    int width = 0;
    int height = 0;
    qint64 videoFrames = 0;
    double videoDurationSec = 0;
    double durationSec = 0;
};
MovieInfo probeMovie(const QString& path);

// One frame of the movie at `atSec`, decoded by ffmpeg into a PNG in `scratchDir`.
QImage frameAt(const QString& path, double atSec, const QString& scratchDir);
// The movie's last video frame, decoded by ffmpeg into a PNG in `scratchDir`.
QImage lastFrame(const QString& path, const QString& scratchDir);

// The types of the top-level boxes of an MP4 file, in file order ("ftyp", "moov", ...).
QStringList topLevelBoxes(const QString& path);

} // namespace vantrel::test
