#pragma once

namespace vantrel::FreedMemory {

// Makes every thread allocate from the allocator's one main arena. Call it first thing in
// main(), before any thread starts. glibc otherwise gives threads arenas of their own (up to
// eight per core), and what a thread frees at the top of its arena stays resident until
// that arena's next large free, which after a recording may never come: no trim reaches it.
// With one arena, release() reaches every freed page. Our threads allocate little per frame
// (frame buffers come from pools): with one arena bench/record_bench.sh shows the same
// frames and CPU time as with many.
void keepOneArena();

// Gives memory that the allocator keeps for reuse but no object holds back to the system.
// glibc's malloc returns the pages of a freed block only when the block sits at the top of
// its arena or was mapped on its own; what lies below a live block stays resident until a
// trim. A trim holds the allocator's lock for a few milliseconds on a large heap, so it
// belongs after the work is over, never on the path the user waits on. Does nothing while
// a Busy is alive. Returns whether any memory was given back.
bool release();

// Held by work that must not meet a release (a running recording: its threads allocate
// against frame deadlines, and its encoder asked for huge pages it still uses). Any thread.
class Busy {
public:
    Busy();
    ~Busy();
    Busy(const Busy&) = delete;
    Busy& operator=(const Busy&) = delete;
};

// How long after a recording has been saved, or a screenshot delivered, the release waits:
// long enough for the last buffers of the work to go (the writer dropped after its finish,
// the screenshot's encoders), short enough that the app is back at rest soon after.
inline constexpr double settleSec = 3.0;

} // namespace vantrel::FreedMemory
