#pragma once

namespace vantrel::FreedMemory {

// Makes every thread allocate from the allocator's one main arena. Call it first thing in
// main(), before any thread starts. glibc otherwise gives threads arenas of their own (up to
// eight per core), and what a thread frees at the top of its arena stays resident until
// that arena's next large free, which after a recording may never come: no trim reaches it.
// With one arena, release() reaches every freed page. Our threads allocate little per frame
// (frame buffers come from pools), so separate arenas gain them nothing measurable.
void keepOneArena();

// Gives memory that the allocator keeps for reuse but no object holds back to the system.
// glibc's malloc returns the pages of a freed block only when the block sits at the top of
// its arena or was mapped on its own; what lies below a live block, and the arenas the
// recording's threads used, stay resident until a trim. A trim walks every arena and takes
// a few milliseconds on a large heap, so it belongs after the work is over, never on the
// path the user waits on. Returns whether any memory was given back.
bool release();

// How long after a recording has been saved, or a screenshot delivered, the release waits:
// long enough for the last buffers of the work to go (the writer dropped after its finish,
// the screenshot's encoders), short enough that the app is back at rest soon after.
inline constexpr double settleSec = 3.0;

} // namespace vantrel::FreedMemory
