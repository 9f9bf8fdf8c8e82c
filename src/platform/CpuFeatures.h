#pragma once

namespace vantrel {

// The instruction sets the processor has that our hand-vectorised paths use, read once per
// process. A path is taken only where its set is here.
struct CpuFeatures {
    bool ssse3 = false;
    bool avx2 = false;
    // AVX-512 F, BW and VBMI together.
    bool avx512Vbmi = false;
};

// What the paths may use now: what the processor has, less what a build for tests was told
// to leave out (VANTREL_CPU_FEATURES in the environment: "plain", "ssse3", "avx2" or
// "avx512", the best set allowed) or a NarrowedCpuFeatures in scope has taken away.
CpuFeatures cpuFeatures();
// What the processor has, whatever is narrowed.
const CpuFeatures& detectedCpuFeatures();

// While it lives, the paths use only what both the processor and `allowed` have, so that a
// test or benchmark runs the plain path (`NarrowedCpuFeatures plain({})`) or a lesser vector
// one on a processor that has more. The previous narrowing comes back when it ends. Set it
// while no other thread draws or encodes.
class NarrowedCpuFeatures {
public:
    explicit NarrowedCpuFeatures(CpuFeatures allowed);
    ~NarrowedCpuFeatures();
    NarrowedCpuFeatures(const NarrowedCpuFeatures&) = delete;
    NarrowedCpuFeatures& operator=(const NarrowedCpuFeatures&) = delete;

private:
    CpuFeatures previous_;
};

} // namespace vantrel
