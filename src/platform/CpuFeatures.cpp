#include "platform/CpuFeatures.h"

namespace vantrel {

const CpuFeatures& cpuFeatures()
{
    static const CpuFeatures features{
        __builtin_cpu_supports("ssse3") != 0,
        __builtin_cpu_supports("avx2") != 0,
        __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi"),
    };
    return features;
}

} // namespace vantrel
