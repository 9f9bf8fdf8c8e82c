#pragma once

#include <QByteArray>
#include <QString>

#include <expected>

namespace vantrel {

// What the fatal-signal handler (CrashSignals) leaves behind about a crashed run: four texts
// known at start-up and the signal with its si_code. A short UTF-8 text file, one "key=value"
// line per field in a fixed order between a first line naming the format and a last line
// "end", so a record cut short is told from a whole one:
//
//   Vantrel crash record 1
//   app_version=1.4.0
//   os_version=debian 12
//   architecture=x86_64
//   machine=ThinkPad X1 Carbon
//   signal=11
//   code=1
//   end
struct CrashRecord {
    QString appVersion;   // the crashed run's own version
    QString osVersion;    // os-release's ID and VERSION_ID, "debian 12"
    QString architecture; // the processor architecture the program was built for
    QString machineModel; // the DMI product name, "unknown" when the machine gives none
    int signal = 0;       // one of CrashRecord::fatalSignals
    int code = 0;         // the signal's si_code (negative when a process sent it: abort(), kill)

    friend bool operator==(const CrashRecord&, const CrashRecord&) = default;

    // SIGSEGV, SIGBUS, SIGILL, SIGFPE and SIGABRT: the signals a crash record can name.
    static bool isFatalSignal(int signal);
    // "SIGSEGV", "SIGBUS", "SIGILL", "SIGFPE", "SIGABRT"; empty for any other signal.
    static QString signalName(int signal);

    // The longest record file read; a larger file is damaged.
    static constexpr qsizetype maxFileSize = 4096;
    // Each text is cut to this many characters when the record is prepared.
    static constexpr qsizetype maxTextLength = 100;

    enum class ParseError { empty, tooLarge, truncated, malformed, unknownSignal };
    static QString describe(ParseError error);

    // The record's lines up to and including "machine=", ready for the signal handler: each
    // text cleaned of line breaks and other control characters, trimmed, cut to
    // maxTextLength characters, "unknown" when nothing is left.
    static QByteArray header(const QString& appVersion, const QString& osVersion, const QString& architecture,
                             const QString& machineModel);
    // The whole record as the handler writes it (tests, and the record a run would leave).
    QByteArray serialized() const;
    // Strict: exactly the format above, at most maxFileSize bytes, valid UTF-8 without
    // control characters, non-empty texts, a fatal signal and a code in the range of int.
    static std::expected<CrashRecord, ParseError> parse(const QByteArray& bytes);
};

// What a crash record says about this machine.
namespace SystemInfo {
// os-release's ID and VERSION_ID joined by a space ("debian 12"); only the ID when the
// system has no VERSION_ID (a rolling release), "linux" when it names no ID.
QString osVersion();
// The same from the text of an os-release file.
QString osVersionFromRelease(const QByteArray& osRelease);
// The architecture the program was built for ("x86_64", "arm64", ...).
QString buildArchitecture();
// /sys/class/dmi/id/product_name, trimmed; empty when the machine gives none.
QString machineModel();
} // namespace SystemInfo

} // namespace vantrel
