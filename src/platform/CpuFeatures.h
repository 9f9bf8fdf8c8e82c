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

const CpuFeatures& cpuFeatures();

} // namespace vantrel
