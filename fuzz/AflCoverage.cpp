// Records the edges an input takes into AFL++'s coverage map. GCC calls
// __sanitizer_cov_trace_pc at the start of every basic block of a source built with
// -fsanitize-coverage=trace-pc; the block is named by a hash of its address, and the edge by
// the block and the one before it, as AFL++'s own instrumentation does. This file itself is
// left out of the coverage.

#include <cstdint>

extern "C" std::uint8_t* __afl_area_ptr; // AFL++'s runtime (afl-compiler-rt.o): the shared map

namespace {
// The map AFL++ expects by default: 64 KiB.
constexpr std::uintptr_t kMapMask = (1u << 16) - 1;
thread_local std::uintptr_t previousBlock = 0;
} // namespace

extern "C" __attribute__((no_sanitize_coverage, no_sanitize("address", "undefined"))) void __sanitizer_cov_trace_pc()
{
    const auto pc = reinterpret_cast<std::uintptr_t>(__builtin_return_address(0));
    const std::uintptr_t block = ((pc ^ (pc >> 17)) * 0x9E3779B97F4A7C15ull >> 40) & kMapMask;
    ++__afl_area_ptr[block ^ previousBlock];
    previousBlock = block >> 1;
}
