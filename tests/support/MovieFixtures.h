#pragma once

#include <QImage>
#include <QRect>
#include <QSize>
#include <QString>

#include <optional>
#include <vector>

namespace vantrel::test {

enum class FixtureCodec {
    mpeg4, // MPEG-4 part 2: quick, any even size
    h264,  // x264 (ultrafast), as our writer makes them; odd sizes need full chroma
};

// Small movies written straight with libavcodec for the cases our own writer never makes: a
// display matrix, odd sizes, audio alone, several audio tracks, a file cut short.
struct MovieFixture {
    int width = 0; // 0: no video track
    int height = 0;
    int frameRate = 30;
    double seconds = 1.0;
    // Clockwise degrees a player turns the stored picture by (written as a display matrix,
    // as FFmpeg makes one: no translation).
    int rotation = 0;
    bool audio = false;
    // When `audio` is on: one AAC track per entry, a sine of that many Hz (0: silence).
    std::vector<double> tones = {0.0};
    FixtureCodec codec = FixtureCodec::mpeg4;
    // 4:4:4 chroma (x264 only), which takes odd sizes.
    bool fullChroma = false;
    // Each frame shows its index as a block code and a marker in its stored top-left corner
    // (see frameIndexOf); otherwise the picture is bright in its top half, dark below.
    bool indexed = false;
    // The index at the front of the file, as our writer puts it; a copy cut short then still
    // opens.
    bool fastStart = false;
};

// Returns false (with a test failure) when the file could not be written.
bool writeMovieFixture(const QString& path, const MovieFixture& fixture);

// Copies the first `fraction` of the bytes of `from` to `to`: a movie cut short.
bool writeCutOffCopy(const QString& from, const QString& to, double fraction);

// Where an indexed frame of the stored size `stored` shows its marker: a white square in the
// top-left corner.
QRect fixtureMarkerRect(QSize stored);
// The frame index an indexed frame shows, read from a picture of the stored size and
// orientation (8 blocks along the middle row, lowest bit first, white for 1); none when a
// block is neither clearly white nor clearly black.
std::optional<int> frameIndexOf(const QImage& stored);

} // namespace vantrel::test
