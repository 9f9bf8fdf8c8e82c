#pragma once

#include <QString>

#include <cstdint>

namespace vantrel {

// Where every frame of one recording went. Each tick of the render loop (one per 1/60 s
// deadline that passed while recording) ends in exactly one of the counts below, so that
//
//     framesWritten + lost() + withoutFrame() == ticks
//
// holds exactly once the writer has finished (nothing is in flight then).
struct RecordingStats {
    // Deadlines that passed while recording, the ones the loop skipped included (with manual
    // pacing: the frames asked for).
    int64_t ticks = 0;
    // Frames encoded into the file.
    int64_t framesWritten = 0;

    // Lost: a frame was due and none reached the file.
    int64_t lateTicks = 0;     // skipped by the render loop because the tick before ran late
    int64_t writerBusy = 0;    // the writer's queue was full when the tick came
    int64_t encoderBehind = 0; // left out to spread the loss evenly while the encoder was behind
    int64_t poolEmpty = 0;     // the compositor had no free buffer to draw into
    int64_t queueFull = 0;     // appended, then dropped by the writer because its queue was full
    int64_t writerFailed = 0;  // refused by the writer (wrong size) or failed to convert or encode
    int64_t abandoned = 0;     // taken after the writing had failed or ended, never encoded

    // Without a frame, as it should be.
    int64_t paused = 0;            // a pause was open
    int64_t beforeScreenFrame = 0; // the screen had not delivered its first frame yet
    int64_t notAfterLast = 0;      // its time was not after the last frame's (or fell into a pause)

    // Audio blocks dropped because their track's queue was full (not part of the ticks).
    int64_t audioBlocksDropped = 0;

    int64_t lost() const
    {
        return lateTicks + writerBusy + encoderBehind + poolEmpty + queueFull + writerFailed + abandoned;
    }
    int64_t withoutFrame() const { return paused + beforeScreenFrame + notAfterLast; }
    // Whether every tick is accounted for.
    bool balanced() const { return framesWritten + lost() + withoutFrame() == ticks; }

    // One line for the log: every count with its share of the ticks.
    QString summary() const;
};

} // namespace vantrel
