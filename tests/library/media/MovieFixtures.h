#pragma once

#include <QString>

namespace vantrel::test {

// Small movies written straight with libavcodec (MPEG-4 part 2 video, AAC audio) for the
// cases our own writer never makes: a display matrix, odd sizes, audio alone.
struct MovieFixture {
    int width = 0; // 0: no video track
    int height = 0;
    int frameRate = 30;
    double seconds = 1.0;
    // Clockwise degrees a player turns the stored picture by (written as a display matrix).
    int rotation = 0;
    bool audio = false;
};

// The stored picture is bright in its top half and dark in its bottom half. Returns false
// (with a test failure) when the file could not be written.
bool writeMovieFixture(const QString& path, const MovieFixture& fixture);

} // namespace vantrel::test
