/*
 * Plays sound by letting the caller's pull function write float frames straight into libpulse's
 * buffers. open() connects a corked stream, waits until the server accepts it and fills it once;
 * after that the server's write requests, dataReady() and flush() all end in fill(). The frame
 * count kept there, less the stream's latency, gives the played position. The stream and its state
 * fields are guarded by the main-loop lock, which the callbacks already hold and the public
 * methods take. After a failure the object stays usable but does nothing more.
 */
#include "platform/pulse/PulseSoundOutput.h"

#include "platform/PlatformLog.h"

#include <QLoggingCategory>

#include <algorithm>

namespace vantrel {
namespace pulse {
namespace {

// One float for each channel: 4 bytes times 2 channels makes 8 bytes a frame.
constexpr size_t kOutputFrameBytes = sizeof(float) * SoundOutput::channels;

// Cork and flush hand back a reference the caller must release. Releasing it does not cancel the
// request, which goes on without anyone waiting for it.
void dropOperation(pa_operation* operation)
{
    if (operation)
        pa_operation_unref(operation);
}

} // namespace

PulseSoundOutput::PulseSoundOutput(std::shared_ptr<PulseConnection> connection, Pull pull)
    : connection_(std::move(connection)), pull_(std::move(pull))
{
}

std::expected<std::unique_ptr<PulseSoundOutput>, QString> PulseSoundOutput::open(
    std::shared_ptr<PulseConnection> connection, const char* streamName, Pull pull)
{
    // The callbacks get this object's address, which stays the same when the unique_ptr is moved
    // out to the caller.
    std::unique_ptr<PulseSoundOutput> output(new PulseSoundOutput(std::move(connection), std::move(pull)));
    PulseConnection& conn = *output->connection_;

    pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, SoundOutput::sampleRate, SoundOutput::channels};
    pa_channel_map map;
    pa_channel_map_init_stereo(&map);

    // Declared after `output`, so an early return unlocks first and the destructor can then take
    // the lock in its turn.
    PulseConnection::Lock lock(conn);
    output->stream_.reset(pa_stream_new(conn.context(), streamName, &spec, &map));
    if (!output->stream_)
        return std::unexpected(QStringLiteral("Could not make a playback stream: %1").arg(conn.lastErrorText()));
    pa_stream* stream = output->stream_.get();
    pa_stream_set_state_callback(stream, &PulseSoundOutput::onStateChanged, output.get());
    pa_stream_set_write_callback(stream, &PulseSoundOutput::onWritable, output.get());

    // A short buffer, so that a seek or a pause is heard at once; playback starts once a
    // little is buffered (the default prebuffer is the whole target, which a short sound
    // after a seek might never fill).
    pa_buffer_attr attr;
    // The largest value leaves a field to the server's default.
    attr.maxlength = static_cast<uint32_t>(-1);
    // At 48 kHz, 50,000 microseconds are 2,400 frames or 19,200 bytes. The prebuffer is a fifth of
    // that: 480 frames or 3,840 bytes.
    attr.tlength = static_cast<uint32_t>(pa_usec_to_bytes(kTargetLatencyUsec, &spec));
    attr.prebuf = static_cast<uint32_t>(pa_usec_to_bytes(kTargetLatencyUsec / 5, &spec));
    attr.minreq = static_cast<uint32_t>(-1);
    attr.fragsize = static_cast<uint32_t>(-1);
    // Interpolated timing with automatic updates: the played position between two reports
    // of the server. Not monotonic: a flush may take back sound the sink had buffered, and
    // the count starts over then anyway.
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_START_CORKED | PA_STREAM_INTERPOLATE_TIMING
                                                      | PA_STREAM_AUTO_TIMING_UPDATE | PA_STREAM_NOT_MONOTONIC
                                                      | PA_STREAM_ADJUST_LATENCY);
    // The null device means the server's default sink. The stream starts corked, so it can be
    // filled now but is silent until setCorked(false).
    if (pa_stream_connect_playback(stream, nullptr, &attr, flags, nullptr, nullptr) < 0) {
        const QString reason = conn.lastErrorText();
        pa_stream_set_state_callback(stream, nullptr, nullptr);
        pa_stream_set_write_callback(stream, nullptr, nullptr);
        output->stream_.reset();
        return std::unexpected(QStringLiteral("Could not open a playback stream: %1").arg(reason));
    }
    const bool ready = conn.waitForStream(stream);
    // A settled wait may also mean a refusal, hence the second check. When the wait itself failed,
    // the stream has no error of its own to quote.
    if (!ready || pa_stream_get_state(stream) != PA_STREAM_READY) {
        const QString reason = ready ? conn.lastErrorText() : QStringLiteral("no answer from the sound server");
        // Leaves stream_ null, so the close() in the destructor finds nothing to do.
        output->close();
        return std::unexpected(QStringLiteral("Could not open a playback stream: %1").arg(reason));
    }
    // Until now fill() turned away any write request, and onStateChanged() left failures to this
    // function. The fill below makes up for requests that came during the wait.
    output->accepted_ = true;
    output->fill();
    return output;
}

PulseSoundOutput::~PulseSoundOutput()
{
    Q_ASSERT_X(!pa_threaded_mainloop_in_thread(connection_->mainloop()), "PulseSoundOutput",
               "a playback stream must not be closed on the audio thread");
    // Waits for a running callback to end; after close() no further one can reach this object. The
    // lock is released before connection_ is, which may be the last owner of the loop.
    PulseConnection::Lock lock(*connection_);
    close();
}

void PulseSoundOutput::close()
{
    if (!stream_)
        return;
    pa_stream* stream = stream_.get();
    // The callbacks go first, because disconnecting changes the stream's state and would call back
    // into an object being torn down.
    pa_stream_set_state_callback(stream, nullptr, nullptr);
    pa_stream_set_write_callback(stream, nullptr, nullptr);
    pa_stream_disconnect(stream);
    stream_.reset();
}

void PulseSoundOutput::setCorked(bool corked)
{
    PulseConnection::Lock lock(*connection_);
    if (stream_ && accepted_ && !failed_)
        dropOperation(pa_stream_cork(stream_.get(), corked ? 1 : 0, nullptr, nullptr));
}

void PulseSoundOutput::flush()
{
    PulseConnection::Lock lock(*connection_);
    if (!stream_ || !accepted_ || failed_)
        return;
    // libpulse marks its write index unknown until the server's next timing report, which
    // it asks for now: until that comes, playedSeconds() says nothing.
    dropOperation(pa_stream_flush(stream_.get(), nullptr, nullptr));
    // Must follow the flush and precede the fill, so that the count covers only the new sound.
    // fill() calls pull_ at once, so after a seek the source has to stand at its new position
    // before flush() is called.
    framesWritten_ = 0;
    fill();
}

void PulseSoundOutput::dataReady()
{
    PulseConnection::Lock lock(*connection_);
    // Picks up again after a pull that ran short, without waiting for the server's next request.
    fill();
}

std::optional<double> PulseSoundOutput::playedSeconds()
{
    PulseConnection::Lock lock(*connection_);
    if (!stream_ || !accepted_ || failed_)
        return std::nullopt;
    // libpulse gives the size and the sign of the latency separately. The call fails while no
    // timing data has arrived, and the position is then unknown rather than zero.
    pa_usec_t latencyUsec = 0;
    int negative = 0;
    // The latency is the time of the write index less pa_stream_get_time(), the position
    // being heard now.
    if (pa_stream_get_latency(stream_.get(), &latencyUsec, &negative) < 0)
        return std::nullopt;
    // 48,000 frames written are 1.0 s; with 50,000 microseconds of latency, 0.95 s has been heard.
    // The clamp keeps an estimate from falling below zero or passing what was written.
    const double written = static_cast<double>(framesWritten_) / sampleRate;
    const double latency = (negative ? -1.0 : 1.0) * static_cast<double>(latencyUsec) / PA_USEC_PER_SEC;
    return std::clamp(written - latency, 0.0, written);
}

bool PulseSoundOutput::hasFailed()
{
    PulseConnection::Lock lock(*connection_);
    return failed_;
}

void PulseSoundOutput::onWritable(pa_stream*, size_t, void* userdata)
{
    // The lock is already held on this thread. The byte count is not used, since fill() asks for
    // the current room itself.
    static_cast<PulseSoundOutput*>(userdata)->fill();
}

void PulseSoundOutput::onStateChanged(pa_stream* stream, void* userdata)
{
    auto* self = static_cast<PulseSoundOutput*>(userdata);
    // Signalled before any early return, because waitForStream() depends on it while the stream is
    // still being opened.
    pa_threaded_mainloop_signal(self->connection_->mainloop(), 0);
    // A refusal during opening is reported by open(), and a failure already noted is not logged
    // twice.
    if (PA_STREAM_IS_GOOD(pa_stream_get_state(stream)) || !self->accepted_ || self->failed_)
        return;
    self->failed_ = true;
    qCWarning(lcAudio).noquote()
        << QStringLiteral("The sound server ended the playback stream: %1").arg(self->connection_->lastErrorText());
}

// Runs on the audio thread for write requests and on the caller's thread otherwise. The lock is
// held across pull_, so calls to it never overlap, and a slow one holds up every stream on the
// connection.
void PulseSoundOutput::fill()
{
    if (!stream_ || !accepted_ || failed_ || !pull_)
        return;
    pa_stream* stream = stream_.get();
    for (;;) {
        const size_t writable = pa_stream_writable_size(stream);
        if (writable == static_cast<size_t>(-1) || writable < kOutputFrameBytes)
            return;
        void* buffer = nullptr;
        // Whole frames only: 1,003 writable bytes become 1,000, which is 125 frames.
        size_t bytes = writable - writable % kOutputFrameBytes;
        // libpulse may offer a smaller buffer than asked for and changes `bytes` to match, so the
        // size is checked again and the loop comes back for the rest.
        if (pa_stream_begin_write(stream, &buffer, &bytes) < 0 || !buffer || bytes < kOutputFrameBytes)
            return;
        const int room = static_cast<int>(bytes / kOutputFrameBytes);
        // Limits the answer to the buffer's room, since it sets the number of bytes sent and
        // counted below.
        const int got = std::clamp(pull_(static_cast<float*>(buffer), room), 0, room);
        if (got == 0) {
            // A buffer that was begun has to be written or given back.
            pa_stream_cancel_write(stream);
            return;
        }
        if (pa_stream_write(stream, buffer, static_cast<size_t>(got) * kOutputFrameBytes, nullptr, 0, PA_SEEK_RELATIVE)
            < 0) {
            qCWarning(lcAudio).noquote()
                << QStringLiteral("Could not write to the playback stream: %1").arg(connection_->lastErrorText());
            return;
        }
        framesWritten_ += static_cast<std::uint64_t>(got);
        // A short pull means the source has nothing more for now. A full one goes round again, as
        // there may be room left.
        if (got < room)
            return;
    }
}

} // namespace pulse

std::expected<std::unique_ptr<SoundOutput>, QString> SoundOutput::open(const char* streamName, Pull pull)
{
    auto connection = pulse::PulseConnection::shared();
    if (!connection)
        return std::unexpected(connection.error());
    auto output = pulse::PulseSoundOutput::open(std::move(*connection), streamName, std::move(pull));
    if (!output)
        return std::unexpected(output.error());
    // Turns the concrete pointer into one to the interface; the stream holds its share of the
    // connection from here on.
    return std::unique_ptr<SoundOutput>(std::move(*output));
}

} // namespace vantrel
