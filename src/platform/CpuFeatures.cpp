#include "platform/CpuFeatures.h"

#include <atomic>
#include <cstdlib>
#include <string_view>

// Set to 1 by the build for tests (the CMake option VANTREL_TEST_OVERRIDES), on this file only.
#ifndef VANTREL_TEST_OVERRIDES
#define VANTREL_TEST_OVERRIDES 0
#endif

namespace vantrel {
namespace {

constexpr unsigned ssse3Bit = 1;
constexpr unsigned avx2Bit = 2;
constexpr unsigned avx512Bit = 4;

unsigned bitsOf(const CpuFeatures& features)
{
    return (features.ssse3 ? ssse3Bit : 0u) | (features.avx2 ? avx2Bit : 0u) | (features.avx512Vbmi ? avx512Bit : 0u);
}

// The sets a build for tests may be limited to from the environment, each with the ones
// before it; all of them when the variable is unset or names none of these.
unsigned allowedByEnvironment()
{
    if (VANTREL_TEST_OVERRIDES == 0)
        return ~0u;
    const char* value = std::getenv("VANTREL_CPU_FEATURES");
    if (!value)
        return ~0u;
    const std::string_view name(value);
    if (name == "plain")
        return 0;
    if (name == "ssse3")
        return ssse3Bit;
    if (name == "avx2")
        return ssse3Bit | avx2Bit;
    return ~0u;
}

std::atomic<unsigned>& allowedBits()
{
    static std::atomic<unsigned> bits{bitsOf(detectedCpuFeatures()) & allowedByEnvironment()};
    return bits;
}

} // namespace

const CpuFeatures& detectedCpuFeatures()
{
    static const CpuFeatures features{
        __builtin_cpu_supports("ssse3") != 0,
        __builtin_cpu_supports("avx2") != 0,
        __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi"),
    };
    return features;
}

CpuFeatures cpuFeatures()
{
    const unsigned bits = allowedBits().load(std::memory_order_relaxed);
    return {(bits & ssse3Bit) != 0, (bits & avx2Bit) != 0, (bits & avx512Bit) != 0};
}

NarrowedCpuFeatures::NarrowedCpuFeatures(CpuFeatures allowed) : previous_(cpuFeatures())
{
    allowedBits().store(bitsOf(previous_) & bitsOf(allowed), std::memory_order_relaxed);
}

NarrowedCpuFeatures::~NarrowedCpuFeatures()
{
    allowedBits().store(bitsOf(previous_), std::memory_order_relaxed);
}

} // namespace vantrel
