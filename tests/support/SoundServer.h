#pragma once

// Helpers for tests that talk to the session's sound server (a PulseAudio with the null sink
// "vantrel_null" as default output): pactl calls, a microphone made from a null source, a tone
// played into the sink, and a thread-safe collector of captured blocks.

#include "platform/AudioCapture.h"

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTemporaryFile>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

namespace vantrel::test {

// Runs pactl; its trimmed output, or none when it failed.
std::optional<QString> pactl(const QStringList& arguments);

// The largest magnitude among the samples of `block`.
float maxMagnitude(const AudioBlock& block);

// A null source loaded for the lifetime of the object: a silent microphone to the server.
class NullMicrophone {
public:
    NullMicrophone(const QString& name, const QString& description);
    ~NullMicrophone();
    NullMicrophone(const NullMicrophone&) = delete;
    NullMicrophone& operator=(const NullMicrophone&) = delete;

    bool loaded() const { return module_.has_value(); }
    // Unloads now, as when the device is unplugged.
    void unload();

private:
    std::optional<QString> module_;
};

// Sets the default source and puts the previous one back afterwards.
class DefaultSourceOverride {
public:
    explicit DefaultSourceOverride(const QString& source);
    ~DefaultSourceOverride();
    DefaultSourceOverride(const DefaultSourceOverride&) = delete;
    DefaultSourceOverride& operator=(const DefaultSourceOverride&) = delete;

private:
    std::optional<QString> previous_;
};

// A sound server of the test's own, apart from the session's: a PulseAudio on a private
// socket with one null source (a microphone) named `microphone`. While it lives, this
// process's PULSE_SERVER points at it (and is put back afterwards), so the program's next
// connection talks to it. stall() stops the server's process as a hung server stops
// answering, resume() lets it go on; the server goes with the object.
class PrivateSoundServer {
public:
    explicit PrivateSoundServer(const QString& microphone);
    ~PrivateSoundServer();
    PrivateSoundServer(const PrivateSoundServer&) = delete;
    PrivateSoundServer& operator=(const PrivateSoundServer&) = delete;

    // Whether the server started and answers; the reason is in log() when not.
    bool started() const { return started_; }
    QString log() const { return log_; }
    void stall();
    void resume();

private:
    QTemporaryDir folder_;
    QProcess process_;
    std::optional<QByteArray> previousAddress_;
    bool started_ = false;
    QString log_;
};

// A sine tone played into the default sink through pacat while the object lives.
class TonePlayer {
public:
    TonePlayer(double frequencyHz, float amplitude, double seconds);
    ~TonePlayer();
    TonePlayer(const TonePlayer&) = delete;
    TonePlayer& operator=(const TonePlayer&) = delete;

    bool started() const { return started_; }

private:
    QTemporaryFile file_;
    QProcess process_;
    bool started_ = false;
};

// Collects the blocks a capture delivers, with the steady-clock time each one arrived.
class BlockCollector {
public:
    AudioCapture::BlockHandler handler();

    // Waits until `done` holds for the blocks so far, at most `timeoutSec`.
    bool waitFor(const std::function<bool(const std::vector<AudioBlock>&)>& done, double timeoutSec);
    // Waits for `count` more blocks than there are now.
    bool waitForMore(size_t count, double timeoutSec);

    std::vector<AudioBlock> blocks() const;
    std::vector<double> arrivals() const;
    size_t count() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<AudioBlock> blocks_;
    std::vector<double> arrivals_;
};

} // namespace vantrel::test
