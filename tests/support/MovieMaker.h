#pragma once

#include <QColor>
#include <QImage>
#include <QRect>
#include <QString>

#include <vector>

namespace vantrel::test {

// A movie for the tests, written straight with libavcodec (H.264 through libx264, or MPEG-4
// part 2; AAC sound) for the cases our own writer never makes: a display matrix, odd sizes,
// sound alone, several sound tracks, colour tags, a file cut short.
//
// Every frame shows, over mid grey: its index as a row of `codeBits` blocks across the middle
// of the picture (white for a 1, black for a 0, lowest bit on the left), a red marker square
// in the coded top-left corner, and a patch of `patch` colour near the bottom-left corner.
// The picture goes to YUV with the tagged matrix and range.
//
// The same spec gives the same file on every machine: the encoders run with a fixed number of
// threads (x264 otherwise picks its threads from the cores, and its choices, and so the decoded
// pixels, differ with the thread count).
struct MovieSpec {
    enum class Codec { h264, mpeg4 };
    enum class Matrix { bt601, bt709 };

    int width = 320; // 0: no video
    int height = 240;
    int frameRate = 30;
    double seconds = 1.0;
    // Frames from one key frame to the next; 0: one a second.
    int keyFrameInterval = 0;
    // B-frames between references (H.264): frames leave the decoder out of order.
    int bFrames = 2;
    // Always that many B-frames, whatever the pictures (else the encoder picks where).
    bool fixedBFrames = false;
    Codec codec = Codec::h264;
    // H.264 without loss (x264 at quantiser 0): every pixel decodes as drawn, so a region that
    // does not change from one frame to the next decodes to the same values in both.
    bool lossless = false;
    bool yuv444 = false;
    Matrix matrix = Matrix::bt601;
    bool fullRange = false;
    // Clockwise degrees a player turns the stored picture by (a display matrix).
    int rotation = 0;
    // One stereo 48 kHz sound track per entry: a sine of that many hertz.
    std::vector<double> tones = {};
    QColor patch = QColor(200, 80, 40);
    // The index at the front of the file, as our writer puts it, so that a copy cut short
    // still opens; otherwise at the end, after the media.
    bool fastStart = true;
};

inline constexpr int codeBits = 8;

// Writes the movie; false (with a test failure) when it could not be written.
bool writeMovie(const QString& path, const MovieSpec& spec);

// Where things are in a frame of `size` (the coded picture, or the upright area it is drawn
// to when it is not turned).
QRect codeBlock(QSize size, int bit);
QRect markerArea(QSize size);
QRect patchArea(QSize size);

// The index a fixture frame drawn upright and unturned at `area` of `image` shows (the
// whole image by default); -1 when a block is neither clearly white nor clearly black.
int frameIndexIn(const QImage& image, QRect area = {});
// The mean colour of a rectangle of an image.
QColor meanColour(const QImage& image, QRect area);

enum class Corner { none, topLeft, topRight, bottomLeft, bottomRight };
// The corner of `image` the red marker sits in.
Corner markerCorner(const QImage& image);

// A copy of the first `fraction` (0 to 1) of the file's bytes: a movie cut short. Its path, or
// empty (with a failure).
QString cutShortCopy(const QString& path, const QString& copyPath, double fraction);

} // namespace vantrel::test
