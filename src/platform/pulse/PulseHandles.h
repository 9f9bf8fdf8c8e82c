#pragma once

#include <pulse/context.h>
#include <pulse/operation.h>
#include <pulse/stream.h>
#include <pulse/thread-mainloop.h>
#include <pulse/timeval.h>

#include <memory>

namespace vantrel::pulse {

// Owners for the libpulse objects. Freeing a threaded main loop also stops its thread, which
// must not be the calling thread. Contexts and streams are reference counted; the owner drops
// its reference. Disconnecting a context or stream has to happen under the main-loop lock,
// so the owning classes do that themselves before the reference goes.
struct MainloopFree {
    void operator()(pa_threaded_mainloop* loop) const noexcept { pa_threaded_mainloop_free(loop); }
};
struct ContextUnref {
    void operator()(pa_context* context) const noexcept { pa_context_unref(context); }
};
struct StreamUnref {
    void operator()(pa_stream* stream) const noexcept { pa_stream_unref(stream); }
};
struct OperationUnref {
    void operator()(pa_operation* operation) const noexcept { pa_operation_unref(operation); }
};

using MainloopPtr = std::unique_ptr<pa_threaded_mainloop, MainloopFree>;
using ContextPtr = std::unique_ptr<pa_context, ContextUnref>;
using StreamPtr = std::unique_ptr<pa_stream, StreamUnref>;
using OperationPtr = std::unique_ptr<pa_operation, OperationUnref>;

} // namespace vantrel::pulse
