#pragma once

namespace vantrel::media::ffmpegLog {

// Sends FFmpeg's own messages to the "app.vantrel.media" log category instead of stderr:
// warnings and errors only (its progress chatter is dropped). Safe to call many times and
// from any thread; the media layer calls it before it first uses FFmpeg.
void install();

} // namespace vantrel::media::ffmpegLog
