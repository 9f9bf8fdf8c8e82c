#pragma once

namespace vantrel::media::ffmpegLog {

// Sets FFmpeg up for the whole process. Sends its own messages to the "app.vantrel.media" log
// category instead of stderr: warnings and errors only (its progress chatter is dropped). And
// caps what it allocates in one call (256 MiB), far above what a real movie needs, so that a
// damaged movie claiming a huge table is refused instead of having memory reserved for it.
// Safe to call many times and from any thread; the media layer calls it before it first uses
// FFmpeg.
void install();

// Some of FFmpeg's decisions are told only in its log. While a watch lives, it notes whether
// FFmpeg, on the watch's thread, logged of `context` a message whose format begins with
// `formatStart` (a string that outlives the watch). Watches nest; install() must have run.
class LogWatch {
public:
    LogWatch(const void* context, const char* formatStart);
    ~LogWatch();
    LogWatch(const LogWatch&) = delete;
    LogWatch& operator=(const LogWatch&) = delete;

    bool seen() const { return seen_; }

    // FFmpeg's log callback: notes `format`, logged of `object`, in this thread's watches.
    static void note(const void* object, const char* format);

private:
    const void* context_;
    const char* formatStart_;
    LogWatch* outer_;
    bool seen_ = false;
};

} // namespace vantrel::media::ffmpegLog
