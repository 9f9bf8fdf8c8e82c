#pragma once

#include "platform/media/MediaError.h"

#include <QImage>
#include <QSize>
#include <QString>
#include <QTransform>

#include <expected>
#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

namespace vantrel::media {

// One audio stream of a movie.
struct AudioStreamInfo {
    int streamIndex = -1;
    QString codec;      // FFmpeg's short codec name, e.g. "aac"
    int sampleRate = 0; // Hz
    int channels = 0;
};

// What a movie file holds, read once when it is opened.
struct MovieProbe {
    // Seconds; 0 when the file gives no positive, finite duration.
    double duration = 0.0;
    bool hasVideo = false;
    // The index of the first video stream in the file; -1 without video.
    int videoStreamIndex = -1;
    // The stored picture size of the first video stream, before the display matrix.
    QSize naturalSize;
    // Clockwise degrees (0, 90, 180 or 270) that turn the stored picture upright, and
    // whether it is shown mirrored left to right first: the stream's display matrix.
    int rotation = 0;
    bool mirrored = false;
    // The stream's display matrix as it stands: its a, b, c, d, x and y (16.16 fixed point)
    // as a transform that maps a stored pixel (p, q) to (a p + c q + x, b p + d q + y). It
    // may move the picture off the origin (a quarter turn made by FFmpeg ends left of it).
    // The identity when the stream has none.
    QTransform displayMatrix;
    // The frame rate the file declares; 0 when it declares none.
    double nominalFrameRate = 0.0;
    // The average frame rate FFmpeg reports (frames over duration), without falling back
    // on any other rate: 0 when it has none.
    double averageFrameRate = 0.0;
    std::vector<AudioStreamInfo> audioStreams;

    // naturalSize as shown: sides swapped for a quarter turn.
    QSize displaySize() const;
};

// Reads movie files: the probe, and single frames as upright BGRA images fitted into a box.
// Every blocking step (opening, reading, decoding) watches the stop token given to open(),
// so a caller under a time limit gets control back soon after it trips: the operation then
// fails with a MediaError whose code is AVERROR_EXIT. One reader is used by one thread at a
// time.
class MediaReader {
public:
    // Opens and probes `path`. Fails when the file cannot be opened, is not a movie FFmpeg
    // can read, or the stop token tripped.
    static std::expected<std::unique_ptr<MediaReader>, MediaError> open(const QString& path, std::stop_token stop = {});
    ~MediaReader();
    MediaReader(const MediaReader&) = delete;
    MediaReader& operator=(const MediaReader&) = delete;

    const MovieProbe& probe() const;
    // Whether the file now holds fewer bytes than its index says the packets of stream
    // `streamIndex` take: it was cut short after it was written (the packets before the cut
    // still read). False for a stream the file does not hold.
    bool endsEarly(int streamIndex) const;

    // The frame shown at `seconds` when it lies no more than `before` seconds earlier,
    // otherwise the first frame after `seconds` when it lies no more than `after` seconds
    // later. The image is upright (display matrix applied) and scaled down, aspect kept, to
    // fit `box` (never enlarged). No value when the movie has no video or no frame lies in
    // the window; an error when reading or decoding failed or the stop token tripped.
    std::expected<std::optional<QImage>, MediaError> frameNear(double seconds, double before, double after, QSize box);
    // The frame shown at `seconds` (the first frame for a time before it, the last for a
    // time past the end).
    std::expected<std::optional<QImage>, MediaError> frameAt(double seconds, QSize box);

    // The size that fits `source` into `box` without enlarging it; each side at least 1.
    static QSize fitted(QSize source, QSize box);

private:
    struct Impl;
    explicit MediaReader(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

} // namespace vantrel::media
