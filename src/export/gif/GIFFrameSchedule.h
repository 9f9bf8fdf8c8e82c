#pragma once

#include <cstdint>
#include <vector>

namespace vantrel {

// The output frame slots of a GIF and the rule that maps rendered frames onto them. Slot i
// is at i / f seconds for every i below ceil(duration × f), f being the GIF's frame rate (1
// when the one asked for is below 1). A rendered frame at time t fills every slot not yet
// used whose time is at or before t (within `tolerance`): frames faster than the GIF rate are
// thinned out, and a frame after a gap stands for all the slots of the gap.
struct GIFFrameSchedule {
    GIFFrameSchedule(double duration, int fps);

    std::vector<double> frameTimes;
    int nextIndex = 0;
    double frameDelay = 1.0;
    double tolerance = 1e-6;

    int fps() const { return fps_; }
    int slotCount() const { return static_cast<int>(frameTimes.size()); }
    bool isEmpty() const { return frameTimes.empty(); }
    bool isFilled() const { return nextIndex >= slotCount(); }

    // How many slots from `nextIndex` on become due at `time` (nextIndex is not moved).
    int dueSlots(double time) const;

    // The delay in hundredths of a second of a frame that fills the slots from `first` up to
    // (not including) `end`. Each slot boundary is rounded on its own, so the rounding never
    // adds up: at 15 fps the delays run 7, 6, 7, 7, 6, 7 ...
    static int64_t centiseconds(int first, int end, int fps);

private:
    int fps_ = 1;
};

} // namespace vantrel
