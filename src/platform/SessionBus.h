#pragma once

#include <QProcessEnvironment>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

namespace vantrel {

// The desktop's session bus (D-Bus), as this process reaches it.
namespace SessionBus {

enum class Answer {
    // The bus took a connection and answered its first words.
    answers,
    // The bus took a connection and said nothing within the limit (a hung bus daemon).
    silent,
    // No bus could be reached, or the address is not one of a socket (the connection fails
    // at once, so Qt's does too).
    unreached,
};

// Connects to the first bus of the D-Bus address list `address` ("unix:path=…",
// "unix:abstract=…", "unix:runtime=yes", "tcp:host=…,port=…") and asks it to authenticate,
// waiting `limit` at most for its first answer. Blocks; any thread. Touches no library's
// connection: Qt's own would wait for good on a bus that takes a connection and never
// answers it, holding every other connection of the process behind it.
Answer probe(const QString& address, std::chrono::milliseconds limit);

// At launch, before any code of Qt's or ours speaks to the bus: when the session bus that the
// environment names takes a connection but does not answer within `limit`, this process (and
// the programs it starts) is pointed at no bus, so that every call to the bus fails at once
// instead of holding the GUI thread. Returns the address set aside, or nothing when the bus
// answered, could not be reached or is not named.
std::optional<QString> setAsideIfSilent(std::chrono::milliseconds limit);

// The environment for every program this process starts: this process's own, but with the
// bus address the session gave where setAsideIfSilent() set it aside, so that a program
// started from here (an opener, a settings panel, an update's new copy) reaches the desktop's
// bus, or probes it itself.
QProcessEnvironment childEnvironment();

// Runs `hook` on the look-up's thread before each host name is looked up (a look-up that
// hangs, in tests). Set it before the probe, on the thread that probes.
void setBeforeLookupForTesting(std::function<void()> hook);

} // namespace SessionBus
} // namespace vantrel
