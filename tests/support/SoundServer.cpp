/*
 * Drives PulseAudio through its command-line tools and collects what a capture delivers.
 * Microphones and the default source are changed with pactl and put back by destructors; a private
 * server is a child process that this process is pointed at through PULSE_SERVER, so it must exist
 * before the connection meant to reach it is opened. Captured blocks come in through a handler and
 * are stored under a mutex, and waiting tests are woken through a condition variable.
 */
#include "support/SoundServer.h"

#include "platform/Clock.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QProcessEnvironment>

#include <csignal>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vantrel::test {

std::optional<QString> pactl(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral("pactl"), arguments);
    // A pactl that cannot be started, takes over 10 s, crashes or exits non-zero gives no value;
    // success without output gives an empty string, so callers can tell the two apart.
    if (!process.waitForFinished(10'000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return std::nullopt;
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

float maxMagnitude(const AudioBlock& block)
{
    float best = 0.0f;
    for (float sample : block.samples)
        best = std::max(best, std::abs(sample));
    return best;
}

// load-module prints the index of the new module. module_ keeps that text as the handle for
// unloading and stays empty when loading failed.
NullMicrophone::NullMicrophone(const QString& name, const QString& description)
    : module_(pactl({QStringLiteral("load-module"), QStringLiteral("module-null-source"),
                     QStringLiteral("source_name=") + name, QStringLiteral("description=") + description}))
{
}

NullMicrophone::~NullMicrophone()
{
    unload();
}

void NullMicrophone::unload()
{
    if (module_)
        pactl({QStringLiteral("unload-module"), *module_});
    // Forgetting the index makes a second call do nothing, so the destructor can follow an
    // explicit unload().
    module_.reset();
}

// The old default is read in the initializer, before the body replaces it; the other way round the
// override itself would be saved.
DefaultSourceOverride::DefaultSourceOverride(const QString& source)
    : previous_(pactl({QStringLiteral("get-default-source")}))
{
    pactl({QStringLiteral("set-default-source"), source});
}

DefaultSourceOverride::~DefaultSourceOverride()
{
    if (previous_)
        pactl({QStringLiteral("set-default-source"), *previous_});
}

PrivateSoundServer::PrivateSoundServer(const QString& microphone)
{
    if (!folder_.isValid()) {
        log_ = QStringLiteral("no temporary folder");
        return;
    }
    const QString socket = folder_.filePath(QStringLiteral("native"));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PULSE_RUNTIME_PATH"), folder_.path());
    environment.insert(QStringLiteral("PULSE_STATE_PATH"), folder_.path());
    environment.remove(QStringLiteral("PULSE_SERVER"));
    // Copied before the bus, runtime folder and display are changed: those changes are for the
    // server alone, and the pactl probes start from the plain copy.
    QProcessEnvironment serverEnvironment = environment;
    // Off the session bus and the display: the session's own server holds its names there.
    serverEnvironment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                             QStringLiteral("unix:path=") + folder_.filePath(QStringLiteral("no-bus")));
    serverEnvironment.insert(QStringLiteral("XDG_RUNTIME_DIR"), folder_.path());
    serverEnvironment.remove(QStringLiteral("DISPLAY"));
    process_.setProcessEnvironment(serverEnvironment);
    process_.setProcessChannelMode(QProcess::MergedChannels);
    // -n skips the default startup script, so the server starts with just the two modules named
    // here. Without daemonizing it stays a direct child, which lets state(), the stop signals and
    // kill() act on the server itself. The idle time of -1 keeps it alive without clients.
    process_.start(
        QStringLiteral("pulseaudio"),
        {QStringLiteral("-n"), QStringLiteral("--daemonize=no"), QStringLiteral("--exit-idle-time=-1"),
         QStringLiteral("--disallow-exit"), QStringLiteral("--use-pid-file=no"), QStringLiteral("--log-target=stderr"),
         QStringLiteral("-L"), QStringLiteral("module-native-protocol-unix socket=%1 auth-anonymous=1").arg(socket),
         QStringLiteral("-L"), QStringLiteral("module-null-source source_name=%1 description=%1").arg(microphone)});
    if (!process_.waitForStarted(10'000)) {
        log_ = process_.errorString();
        return;
    }
    const QByteArray address = "unix:" + socket.toUtf8();
    // Ready once pactl, pointed at the socket, lists the microphone.
    QDeadlineTimer deadline(30'000);
    // A server that exits early ends the wait at once instead of using up the 30 s.
    while (!deadline.hasExpired() && process_.state() == QProcess::Running) {
        QProcess probe;
        QProcessEnvironment probeEnvironment = environment;
        probeEnvironment.insert(QStringLiteral("PULSE_SERVER"), QString::fromUtf8(address));
        probe.setProcessEnvironment(probeEnvironment);
        probe.start(QStringLiteral("pactl"),
                    {QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sources")});
        if (probe.waitForFinished(10'000) && probe.exitCode() == 0
            && QString::fromUtf8(probe.readAllStandardOutput()).contains(microphone)) {
            started_ = true;
            break;
        }
        process_.waitForReadyRead(200); // the server's log, or a short pause before asking again
    }
    log_ += QString::fromUtf8(process_.readAll());
    if (!started_)
        return;
    // Saved before the overwrite below. A variable that was not set leaves previousAddress_ empty,
    // which the destructor answers by removing PULSE_SERVER.
    if (qEnvironmentVariableIsSet("PULSE_SERVER"))
        previousAddress_ = qgetenv("PULSE_SERVER");
    qputenv("PULSE_SERVER", address);
}

PrivateSoundServer::~PrivateSoundServer()
{
    if (previousAddress_)
        qputenv("PULSE_SERVER", *previousAddress_);
    else
        qunsetenv("PULSE_SERVER");
    if (process_.state() == QProcess::NotRunning)
        return;
    resume();
    process_.kill();
    process_.waitForFinished(10'000);
}

// SIGSTOP cannot be caught: the server freezes with its socket still open, so clients meet
// silence, not a closed connection. QProcess still counts the stopped child as running, so the
// check in resume() passes.
void PrivateSoundServer::stall()
{
    if (process_.state() == QProcess::Running)
        ::kill(static_cast<pid_t>(process_.processId()), SIGSTOP);
}

void PrivateSoundServer::resume()
{
    if (process_.state() == QProcess::Running)
        ::kill(static_cast<pid_t>(process_.processId()), SIGCONT);
}

TonePlayer::TonePlayer(double frequencyHz, float amplitude, double seconds)
{
    constexpr int kRate = 48000;
    // 0.5 s gives 24000 frames, which as stereo floats are 48000 samples or 192000 bytes.
    const int frames = static_cast<int>(seconds * kRate);
    std::vector<float> samples(static_cast<size_t>(frames) * 2);
    for (int i = 0; i < frames; ++i) {
        // At 1000 Hz a period is 48 frames, so frame 12 holds the full amplitude and frame 36 its
        // negative.
        const float value = amplitude * static_cast<float>(std::sin(2.0 * std::numbers::pi * frequencyHz * i / kRate));
        samples[2 * static_cast<size_t>(i)] = value;
        samples[2 * static_cast<size_t>(i) + 1] = value;
    }
    // pacat reads the tone from a file: a pipe fed by QProcess would need the test's event
    // loop to run while the test waits for the captured blocks.
    if (!file_.open())
        return;
    const auto bytes = static_cast<qint64>(samples.size() * sizeof(float));
    // pacat opens the file by name, so bytes still in this process's buffer would be lost to it;
    // hence the flush before the start.
    if (file_.write(reinterpret_cast<const char*>(samples.data()), bytes) != bytes || !file_.flush())
        return;
    process_.setStandardInputFile(file_.fileName());
    process_.start(QStringLiteral("pacat"),
                   {QStringLiteral("--playback"), QStringLiteral("--raw"), QStringLiteral("--format=float32le"),
                    QStringLiteral("--rate=48000"), QStringLiteral("--channels=2")});
    // True once pacat runs, which can be before the tone is heard.
    started_ = process_.waitForStarted(10'000);
}

TonePlayer::~TonePlayer()
{
    if (process_.state() != QProcess::NotRunning) {
        process_.kill();
        process_.waitForFinished(10'000);
    }
}

// The handler keeps a pointer to the collector, which must therefore outlive the capture that
// calls it.
AudioCapture::BlockHandler BlockCollector::handler()
{
    return [this](const AudioBlock& block) {
        // Taken before the lock, so that time spent waiting for the mutex does not count as
        // arrival delay.
        const double arrival = Clock::system().uptime();
        {
            std::lock_guard guard(mutex_);
            // Both lists grow under one lock, so entry i of each belongs to the same block.
            // blocks() and arrivals() copy separately, and a block delivered between the two calls
            // makes the later copy longer.
            blocks_.push_back(block);
            arrivals_.push_back(arrival);
        }
        changed_.notify_all();
    };
}

bool BlockCollector::waitFor(const std::function<bool(const std::vector<AudioBlock>&)>& done, double timeoutSec)
{
    const auto deadline = std::chrono::steady_clock::now()
                          + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                              std::chrono::duration<double>(timeoutSec));
    std::unique_lock lock(mutex_);
    // The condition is tested before the first wait, so blocks already there can satisfy it, and
    // once more at the deadline. It runs with mutex_ held: calling count() or blocks() from `done`
    // would deadlock.
    return changed_.wait_until(lock, deadline, [&] { return done(blocks_); });
}

bool BlockCollector::waitForMore(size_t count, double timeoutSec)
{
    // With 7 blocks now and a count of 3 the target is 10. The lock is free between this line and
    // the wait, and a block arriving then counts towards the target.
    const size_t target = this->count() + count;
    return waitFor([target](const std::vector<AudioBlock>& blocks) { return blocks.size() >= target; }, timeoutSec);
}

std::vector<AudioBlock> BlockCollector::blocks() const
{
    std::lock_guard guard(mutex_);
    return blocks_;
}

std::vector<double> BlockCollector::arrivals() const
{
    std::lock_guard guard(mutex_);
    return arrivals_;
}

size_t BlockCollector::count() const
{
    std::lock_guard guard(mutex_);
    return blocks_.size();
}

} // namespace vantrel::test
