#pragma once

#include <vector>

namespace vantrel {

// A block of captured audio: interleaved 32-bit float samples in [-1, 1].
// `uptime` is the steady-clock time (seconds) of the block's first sample frame. The first
// block of a stream is stamped by its arrival time minus the latency the server reports;
// every later block by the number of sample frames since then, so the stamps never drift
// from the sample count.
struct AudioBlock {
    std::vector<float> samples;
    int sampleRate = 48000;
    int channels = 2;
    double uptime = 0.0;

    int frameCount() const { return channels > 0 ? static_cast<int>(samples.size()) / channels : 0; }
    double duration() const { return sampleRate > 0 ? static_cast<double>(frameCount()) / sampleRate : 0.0; }
};

} // namespace vantrel
