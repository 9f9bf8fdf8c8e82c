#pragma once

#include "media/VideoWriter.h"
#include "platform/AudioBlock.h"
#include "platform/PixelBuffer.h"
#include "support/Ffprobe.h"
#include "support/PixelFrames.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <vector>

namespace vantrel::test {

// A block of `frames` stereo (or `channels`) samples at `rate`, starting at `uptime`: a sine
// of `frequency` Hz at amplitude `amplitude` (0: silence), phase taken from the uptime so
// consecutive blocks join smoothly.
AudioBlock toneBlock(double uptime, int frames, double frequency, double amplitude, int rate = 48000, int channels = 2);
AudioBlock noiseBlock(double uptime, int frames, uint32_t seed, int rate = 48000, int channels = 2);

// Waits (without timing anything) until the writer takes a frame; false after `limitSec`.
bool waitUntilReady(const VideoWriter& writer, double limitSec = 20.0);
// Waits for the writer's finish; false when it takes longer than 60 s.
bool finishAndWait(VideoWriter& writer);

// Feeds a stretch of recording as fast as the writer takes it, in time order: a frame every
// 1/60 s and a 10 ms block on each audio track, from `from` up to (not including) `to`.
// Inside [markOn, markOff) frames are white and the system audio (and the microphone when
// `markMic`) carries a 1 kHz tone; outside, frames are dark grey and audio is silent.
struct Span {
    double from = 0.0;
    double to = 0.0;
    double markOn = -1.0;
    double markOff = -1.0;
    bool markMic = true;
};
void feed(VideoWriter& writer, const Span& span, int width, int height);

bool fileExists(const QString& path);
} // namespace vantrel::test
