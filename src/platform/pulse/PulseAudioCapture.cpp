#include "platform/pulse/PulseAudioCapture.h"

#include "platform/Clock.h"
#include "platform/PlatformLog.h"

#include <pulse/error.h>

#include <QCoreApplication>
#include <QLoggingCategory>

#include <algorithm>
#include <cstring>

namespace vantrel {
namespace pulse {

namespace {

constexpr size_t kCaptureFrameBytes = sizeof(float) * PulseAudioCapture::kChannels;

QString startFailedMessage(const QString& detail)
{
    //: Capture error: the sound server refused the audio recording stream; %1 is its reason
    return QCoreApplication::translate("AudioCapture", "The audio recording could not start: %1").arg(detail);
}

} // namespace

PulseAudioCapture::PulseAudioCapture(std::shared_ptr<PulseConnection> connection, QString sourceName,
                                     BlockHandler onBlock, ErrorHandler onError)
    : connection_(std::move(connection)),
      sourceName_(std::move(sourceName)),
      onBlock_(std::move(onBlock)),
      onError_(std::move(onError))
{
}

std::expected<std::unique_ptr<PulseAudioCapture>, QString> PulseAudioCapture::open(
    std::shared_ptr<PulseConnection> connection, const QString& sourceName, const char* streamName,
    BlockHandler onBlock, ErrorHandler onError)
{
    std::unique_ptr<PulseAudioCapture> capture(
        new PulseAudioCapture(std::move(connection), sourceName, std::move(onBlock), std::move(onError)));
    PulseConnection& conn = *capture->connection_;

    pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, kSampleRate, kChannels};
    pa_channel_map map;
    pa_channel_map_init_stereo(&map);

    PulseConnection::Lock lock(conn);
    capture->stream_.reset(pa_stream_new(conn.context(), streamName, &spec, &map));
    if (!capture->stream_)
        return std::unexpected(startFailedMessage(conn.lastErrorText()));
    pa_stream* stream = capture->stream_.get();
    pa_stream_set_state_callback(stream, &PulseAudioCapture::onStateChanged, capture.get());
    pa_stream_set_read_callback(stream, &PulseAudioCapture::onReadable, capture.get());

    // Only the fragment size matters for recording: the server hands data over in pieces of
    // about this length, which bounds the delay between capture and callback.
    pa_buffer_attr attr;
    attr.maxlength = static_cast<uint32_t>(-1);
    attr.tlength = static_cast<uint32_t>(-1);
    attr.prebuf = static_cast<uint32_t>(-1);
    attr.minreq = static_cast<uint32_t>(-1);
    attr.fragsize = static_cast<uint32_t>(pa_usec_to_bytes(kFragmentUsec, &spec));
    // DONT_MOVE: when the source goes away the server ends the stream instead of moving it to
    // the default source, which may be a monitor (or a microphone, for system audio).
    // No interpolated or automatic timing: the one latency we need is asked for when the
    // first data arrives (anchor()).
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
    const QByteArray device = sourceName.toUtf8();
    if (pa_stream_connect_record(stream, device.constData(), &attr, flags) < 0) {
        const QString reason = conn.lastErrorText();
        pa_stream_set_state_callback(stream, nullptr, nullptr);
        pa_stream_set_read_callback(stream, nullptr, nullptr);
        capture->stream_.reset();
        return std::unexpected(startFailedMessage(reason));
    }

    const bool ready = conn.waitForStream(stream);
    if (!ready || pa_stream_get_state(stream) != PA_STREAM_READY) {
        const QString reason = ready ? conn.lastErrorText()
                                     //: Capture error detail: the sound server did not accept the stream in time
                                     : QCoreApplication::translate("AudioCapture", "no answer from the sound server");
        qCWarning(lcAudio).noquote()
            << QStringLiteral("Could not open a recording stream from source %1: %2").arg(sourceName, reason);
        capture->stopped_ = true;
        pa_stream_set_state_callback(stream, nullptr, nullptr);
        pa_stream_set_read_callback(stream, nullptr, nullptr);
        pa_stream_disconnect(stream);
        capture->stream_.reset();
        return std::unexpected(startFailedMessage(reason));
    }
    capture->accepted_ = true;
    qCInfo(lcAudio).noquote() << QStringLiteral("Recording audio from source %1").arg(sourceName);
    return capture;
}

PulseAudioCapture::~PulseAudioCapture()
{
    stop();
}

void PulseAudioCapture::stop()
{
    if (!stream_)
        return;
    Q_ASSERT_X(!pa_threaded_mainloop_in_thread(connection_->mainloop()), "PulseAudioCapture::stop",
               "stop() must not be called from a block or error handler");
    // Taking the lock waits for a handler that is running right now; once the callbacks are
    // cleared and the stream disconnected under it, none can start again.
    PulseConnection::Lock lock(*connection_);
    stopped_ = true;
    if (timingRequest_) {
        pa_operation_cancel(timingRequest_.get()); // its callback will not run
        timingRequest_.reset();
    }
    pa_stream* stream = stream_.get();
    pa_stream_set_read_callback(stream, nullptr, nullptr);
    pa_stream_set_state_callback(stream, nullptr, nullptr);
    pa_stream_disconnect(stream);
    stream_.reset();
}

void PulseAudioCapture::onReadable(pa_stream* stream, size_t, void* userdata)
{
    static_cast<PulseAudioCapture*>(userdata)->readAvailable(stream);
}

void PulseAudioCapture::onStateChanged(pa_stream* stream, void* userdata)
{
    auto* self = static_cast<PulseAudioCapture*>(userdata);
    pa_threaded_mainloop_signal(self->connection_->mainloop(), 0);

    const pa_stream_state_t state = pa_stream_get_state(stream);
    if (PA_STREAM_IS_GOOD(state) || !self->accepted_ || self->stopped_ || self->errorReported_)
        return;
    self->errorReported_ = true;
    const QString reason = self->connection_->lastErrorText();
    qCWarning(lcAudio).noquote() << QStringLiteral("The sound server stopped the recording stream from source %1: %2")
                                        .arg(self->sourceName_, reason);
    if (self->onError_) {
        //: Capture error: the sound server ended a running audio recording; %1 is its reason
        self->onError_(QCoreApplication::translate("AudioCapture", "The sound server stopped the audio recording: %1")
                           .arg(reason));
    }
}

void PulseAudioCapture::onTimingUpdated(pa_stream* stream, int success, void* userdata)
{
    auto* self = static_cast<PulseAudioCapture*>(userdata);
    self->timingRequest_.reset();
    self->timingArrived_ = true;
    self->timingValid_ = success != 0;
    self->readAvailable(stream);
}

bool PulseAudioCapture::anchor(pa_stream* stream)
{
    // The stamp of the first frame is "now minus the latency the server reports", the
    // latency of a record stream being the age of the oldest unread sample. That report has
    // to be fresh: one taken before data flowed describes the source as it was while idle
    // (an idle null sink reports 0.7 s) and would misplace the whole recording. So the data
    // stays queued until the server has answered a timing request made now (one round
    // trip), and is read after that. For a monitor the server dates a sample by the moment
    // the sink plays it, so that latency can be slightly negative.
    if (!timingArrived_) {
        if (!timingRequested_) {
            timingRequested_ = true;
            timingRequest_.reset(pa_stream_update_timing_info(stream, &PulseAudioCapture::onTimingUpdated, this));
            if (timingRequest_)
                return false;
            timingArrived_ = true; // could not ask: go on without a report
        } else {
            return false;
        }
    }

    const double now = Clock::system().uptime();
    const size_t readable = pa_stream_readable_size(stream);
    // Without a report, the oldest queued sample is at least as old as the queue is long.
    double latencySec = readable == static_cast<size_t>(-1)
                            ? 0.0
                            : static_cast<double>(readable / kCaptureFrameBytes) / kSampleRate;
    pa_usec_t latencyUsec = 0;
    int negative = 0;
    if (timingValid_ && pa_stream_get_latency(stream, &latencyUsec, &negative) == 0)
        latencySec = (negative ? -1.0 : 1.0) * static_cast<double>(latencyUsec) / PA_USEC_PER_SEC;
    anchorUptime_ = now - latencySec;
    framesSinceAnchor_ = 0;
    anchored_ = true;
    return true;
}

void PulseAudioCapture::readAvailable(pa_stream* stream)
{
    if (stopped_)
        return;
    if (!anchored_ && !anchor(stream))
        return;

    for (;;) {
        const size_t readable = pa_stream_readable_size(stream);
        if (readable == 0 || readable == static_cast<size_t>(-1))
            return;
        const void* data = nullptr;
        size_t bytes = 0;
        if (pa_stream_peek(stream, &data, &bytes) < 0) {
            qCWarning(lcAudio).noquote()
                << QStringLiteral("Could not read audio data: %1").arg(connection_->lastErrorText());
            return;
        }
        if (bytes == 0)
            return;
        const size_t frames = bytes / kCaptureFrameBytes;

        if (!data) {
            // A hole: the server lost this stretch. Skip it but keep counting its time.
            framesSinceAnchor_ += frames;
            pa_stream_drop(stream);
            continue;
        }

        AudioBlock block;
        block.sampleRate = kSampleRate;
        block.channels = kChannels;
        block.uptime = anchorUptime_ + static_cast<double>(framesSinceAnchor_) / kSampleRate;
        block.samples.resize(frames * kChannels);
        std::memcpy(block.samples.data(), data, frames * kCaptureFrameBytes);
        framesSinceAnchor_ += frames;
        pa_stream_drop(stream);

        if (frames > 0 && onBlock_)
            onBlock_(block);
        if (stopped_)
            return;
    }
}

} // namespace pulse

namespace {

QString noOutputMessage()
{
    //: Capture error: system audio was asked for but the sound server has no output device
    return QCoreApplication::translate("AudioCapture",
                                       "The sound server has no output device whose sound could be recorded.");
}

QString noMicrophoneMessage()
{
    //: Capture error: the microphone was asked for but the sound server has none
    return QCoreApplication::translate("AudioCapture", "No microphone is available.");
}

// The source that records what the default output plays.
std::expected<QString, QString> systemAudioSource(pulse::PulseConnection& connection)
{
    auto defaults = connection.serverDefaults();
    if (!defaults)
        return std::unexpected(defaults.error());
    if (defaults->sinkName.isEmpty())
        return std::unexpected(noOutputMessage());
    auto monitor = connection.monitorOfSink(defaults->sinkName);
    if (!monitor)
        return std::unexpected(monitor.error());
    if (monitor->isEmpty())
        return defaults->sinkName + QStringLiteral(".monitor");
    return *monitor;
}

// The chosen microphone, or the default input, or the first microphone; never a monitor.
std::expected<QString, QString> microphoneSource(pulse::PulseConnection& connection, const QString& wanted)
{
    auto sources = connection.sources();
    if (!sources)
        return std::unexpected(sources.error());
    auto isMicrophone = [&](const QString& name) {
        return std::any_of(sources->cbegin(), sources->cend(),
                           [&](const pulse::SourceEntry& s) { return !s.isMonitor && s.name == name; });
    };
    if (!wanted.isEmpty()) {
        if (isMicrophone(wanted))
            return wanted;
        qCWarning(lcAudio).noquote() << QStringLiteral("No microphone “%1”; using the default microphone").arg(wanted);
    }
    auto defaults = connection.serverDefaults();
    if (!defaults)
        return std::unexpected(defaults.error());
    if (!defaults->sourceName.isEmpty() && isMicrophone(defaults->sourceName))
        return defaults->sourceName;
    for (const pulse::SourceEntry& source : *sources) {
        if (!source.isMonitor)
            return source.name;
    }
    return std::unexpected(noMicrophoneMessage());
}

} // namespace

std::expected<std::unique_ptr<AudioCapture>, QString> AudioCapture::start(Source source,
                                                                          std::optional<QString> deviceId,
                                                                          BlockHandler onBlock, ErrorHandler onError)
{
    auto connection = pulse::PulseConnection::shared();
    if (!connection)
        return std::unexpected(connection.error());

    const bool system = source == Source::SystemAudio;
    auto sourceName = system ? systemAudioSource(**connection)
                             : microphoneSource(**connection, deviceId.value_or(QString()));
    if (!sourceName)
        return std::unexpected(sourceName.error());

    auto capture = pulse::PulseAudioCapture::open(std::move(*connection), *sourceName,
                                                  system ? "Vantrel system audio" : "Vantrel microphone",
                                                  std::move(onBlock), std::move(onError));
    if (!capture)
        return std::unexpected(capture.error());
    return std::unique_ptr<AudioCapture>(std::move(*capture));
}

std::vector<AudioInputDevice> AudioCapture::microphones()
{
    std::vector<AudioInputDevice> devices;
    auto connection = pulse::PulseConnection::shared();
    if (!connection)
        return devices;
    auto sources = (*connection)->sources();
    if (!sources)
        return devices;
    for (const pulse::SourceEntry& source : *sources) {
        if (source.isMonitor)
            continue;
        devices.push_back({source.name, source.description.isEmpty() ? source.name : source.description});
    }
    return devices;
}

} // namespace vantrel
