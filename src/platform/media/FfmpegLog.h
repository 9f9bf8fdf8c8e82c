#pragma once

namespace vantrel::media::ffmpegLog {

// Sets FFmpeg up for the whole process. Sends its own messages to the "app.vantrel.media" log
// category instead of stderr: warnings and errors only (its progress chatter is dropped). And
// caps what it allocates in one call (256 MiB), far above what a real movie needs, so that a
// damaged movie claiming a huge table is refused instead of having memory reserved for it.
// Safe to call many times and from any thread; the media layer calls it before it first uses
// FFmpeg.
void install();

} // namespace vantrel::media::ffmpegLog
