#pragma once

#include "support/MovieMaker.h"

#include "platform/media/Composition.h"
#include "platform/media/FrameRenderer.h"

#include <QDir>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
#include <sched.h>
#include <memory>

namespace vantrel::test {

// The suite's movies, each written once per test process when a test first asks for it.
class MediaFixtures {
public:
    // 1920 × 1080 at 30 fps for 2 s, a key frame every 15 frames, B-frames, a 440 Hz tone.
    static QString main() { return get("main.mp4", mainSpec()); }
    static MovieSpec mainSpec()
    {
        MovieSpec spec;
        spec.width = 1920;
        spec.height = 1080;
        spec.seconds = 2.0;
        spec.keyFrameInterval = 15;
        spec.tones = {440.0};
        return spec;
    }
    // Small, 1.5 s, two sound tracks: 440 Hz and 1 kHz.
    static QString twoTones()
    {
        MovieSpec spec;
        spec.width = 160;
        spec.height = 120;
        spec.seconds = 1.5;
        spec.tones = {440.0, 1000.0};
        return get("tones.mp4", spec);
    }
    // 320 × 240 stored, shown turned 90° clockwise.
    static QString portrait()
    {
        MovieSpec spec;
        spec.rotation = 90;
        return get("portrait.mp4", spec);
    }
    static QString soundOnly()
    {
        MovieSpec spec;
        spec.width = 0;
        spec.tones = {440.0};
        return get("sound.m4a", spec);
    }
    // 1281 × 721, x264 4:4:4.
    static QString oddSides()
    {
        MovieSpec spec;
        spec.width = 1281;
        spec.height = 721;
        spec.yuv444 = true;
        return get("odd.mp4", spec);
    }
    // The main movie cut after 60 % of its bytes.
    static QString cutShort()
    {
        const QString source = main();
        static const QString copy = cutShortCopy(source, dir().filePath("cut.mp4"), 0.6);
        return copy;
    }
    static QString get(const QString& name, const MovieSpec& spec)
    {
        static std::map<QString, QString> made;
        if (const auto found = made.find(name); found != made.end())
            return found->second;
        const QString path = dir().filePath(name);
        EXPECT_TRUE(writeMovie(path, spec)) << name.toStdString();
        made[name] = path;
        return path;
    }
    static QTemporaryDir& dir()
    {
        static QTemporaryDir folder;
        return folder;
    }
};

inline media::MediaTime seconds(double value)
{
    return *media::MediaTime::fromSeconds(value, 30000);
}

// A picture as a QImage (a deep copy).
inline QImage imageOf(const PixelBufferRef& picture)
{
    return picture ? picture->wrapped(QImage::Format_RGB32).copy() : QImage();
}

// Whether two pictures hold the same bytes (the fourth byte of each pixel included).
inline bool sameBytes(const PixelBuffer& a, const PixelBuffer& b)
{
    if (a.width() != b.width() || a.height() != b.height())
        return false;
    for (int y = 0; y < a.height(); ++y)
        if (std::memcmp(a.row(y), b.row(y), static_cast<size_t>(a.width()) * 4) != 0)
            return false;
    return true;
}

// The threads the process runs now.
inline int threadsInProcess()
{
    return static_cast<int>(
        QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

// The cores this process may run on, as FFmpeg counts them for its threads.
inline int usableCores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    return sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
}

} // namespace vantrel::test
