/*
 * Writes and reads a crash record as short UTF-8 text: a magic line, four texts, the signal, the
 * code and a closing line. header() cleans the texts and makes the first five lines, serialized()
 * adds the other three, and parse() walks the same layout in the same order, so a change to the
 * format has to be made on both sides. The SystemInfo functions gather descriptions of the system
 * from its files and from Qt, and give a fallback or an empty string where a file cannot be
 * opened.
 */
#include "platform/CrashRecord.h"

#include <QFile>
#include <QList>
#include <QStringDecoder>
#include <QSysInfo>

#include <array>
#include <csignal>
#include <limits>
#include <optional>

namespace vantrel {

namespace {

constexpr auto magicLine = "Vantrel crash record 1";
// The order is part of the format: header() pairs these by index with its texts and parse() with
// its fields, so the three lists have to change together.
constexpr std::array<const char*, 4> textKeys{"app_version", "os_version", "architecture", "machine"};
constexpr auto signalKey = "signal";
constexpr auto codeKey = "code";
constexpr auto endLine = "end";

// One line of the record, its value without control characters, cut to the length a
// record allows; "unknown" when nothing is left.
QString cleanText(const QString& text)
{
    // A line break inside a value would start a new line of the record, so control characters
    // become spaces before anything is measured.
    QString cleaned = text;
    for (QChar& c : cleaned)
        if (c.category() == QChar::Other_Control)
            c = u' ';
    cleaned = cleaned.trimmed();
    if (cleaned.size() > CrashRecord::maxTextLength) {
        qsizetype cut = CrashRecord::maxTextLength;
        // A cut between the halves of a surrogate pair would leave half a character, which has no
        // UTF-8 form, so the whole pair goes.
        if (cleaned.at(cut - 1).isHighSurrogate())
            --cut;
        // The cut can leave a space at the end, and parse() refuses a value with outer spaces.
        cleaned = cleaned.left(cut).trimmed();
    }
    return cleaned.isEmpty() ? QStringLiteral("unknown") : cleaned;
}

// "key=" followed by the value, or nothing when the line is not that key's.
std::optional<QByteArray> valueOf(const QByteArray& line, const char* key)
{
    const QByteArray prefix = QByteArray(key) + '=';
    if (!line.startsWith(prefix))
        return std::nullopt;
    return line.mid(prefix.size());
}

// A decimal integer as the handler writes it: an optional minus, no leading zeros, no
// spaces, within the range of int.
std::optional<int> strictInt(const QByteArray& text)
{
    const qsizetype start = text.startsWith('-') ? 1 : 0;
    const qsizetype digits = text.size() - start;
    // Ten digits reach the largest magnitude of int, 2147483648, and keep the sum below far inside
    // qint64. Refusing "007" and "-0" leaves each number a single spelling.
    if (digits < 1 || digits > 10 || (digits > 1 && text.at(start) == '0') || (start == 1 && text == "-0"))
        return std::nullopt;
    qint64 value = 0;
    for (qsizetype i = start; i < text.size(); ++i) {
        const char c = text.at(i);
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    if (start == 1)
        value = -value;
    // Checked with the sign on, since the range is uneven: -2147483648 passes and 2147483648 does
    // not.
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
        return std::nullopt;
    return static_cast<int>(value);
}

// An os-release value: unquoted, or in single or double quotes (with backslash escapes in
// double quotes).
QByteArray unquoted(QByteArray value)
{
    value = value.trimmed();
    // At least two characters, so that a lone quote is not taken as both the opening and the
    // closing one.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
        const bool escapes = value.front() == '"';
        value = value.mid(1, value.size() - 2);
        if (escapes) {
            QByteArray plain;
            for (qsizetype i = 0; i < value.size(); ++i) {
                // The backslash is dropped and the character after it kept as it stands; a
                // backslash that ends the value has nothing to escape and stays.
                if (value.at(i) == '\\' && i + 1 < value.size())
                    ++i;
                plain.append(value.at(i));
            }
            value = plain;
        }
    }
    return value;
}

} // namespace

bool CrashRecord::isFatalSignal(int signal)
{
    // signalName() holds the only list, so a signal added there is also accepted by parse().
    return !signalName(signal).isEmpty();
}

QString CrashRecord::signalName(int signal)
{
    switch (signal) {
    case SIGSEGV:
        return QStringLiteral("SIGSEGV");
    case SIGBUS:
        return QStringLiteral("SIGBUS");
    case SIGILL:
        return QStringLiteral("SIGILL");
    case SIGFPE:
        return QStringLiteral("SIGFPE");
    case SIGABRT:
        return QStringLiteral("SIGABRT");
    default:
        return {};
    }
}

QString CrashRecord::describe(ParseError error)
{
    switch (error) {
    case ParseError::empty:
        return QStringLiteral("empty");
    case ParseError::tooLarge:
        return QStringLiteral("larger than %1 bytes").arg(maxFileSize);
    case ParseError::truncated:
        return QStringLiteral("cut short");
    case ParseError::malformed:
        return QStringLiteral("not a crash record");
    case ParseError::unknownSignal:
        return QStringLiteral("names a signal that is not a crash");
    }
    return {};
}

QByteArray CrashRecord::header(const QString& appVersion, const QString& osVersion, const QString& architecture,
                               const QString& machineModel)
{
    const std::array<QString, 4> texts{appVersion, osVersion, architecture, machineModel};
    QByteArray out = QByteArray(magicLine) + '\n';
    for (std::size_t i = 0; i < texts.size(); ++i)
        out += QByteArray(textKeys[i]) + '=' + cleanText(texts[i]).toUtf8() + '\n';
    return out;
}

QByteArray CrashRecord::serialized() const
{
    // The closing line needs its line break too: parse() counts a last line without one as
    // unfinished.
    return header(appVersion, osVersion, architecture, machineModel) + signalKey + '=' + QByteArray::number(signal)
           + '\n' + codeKey + '=' + QByteArray::number(code) + '\n' + endLine + '\n';
}

std::expected<CrashRecord, CrashRecord::ParseError> CrashRecord::parse(const QByteArray& bytes)
{
    if (bytes.isEmpty())
        return std::unexpected(ParseError::empty);
    if (bytes.size() > maxFileSize)
        return std::unexpected(ParseError::tooLarge);
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder(bytes);
    if (decoder.hasError())
        return std::unexpected(ParseError::malformed);
    // cleanText() lets no control character into a value, so one found here, a tab or carriage
    // return included, did not come from header().
    for (const QChar c : text)
        if (c != u'\n' && c.category() == QChar::Other_Control)
            return std::unexpected(ParseError::malformed);

    // Whole lines only: a last line without its line break was being written when the
    // writer stopped.
    QList<QByteArray> lines = bytes.split('\n');
    // Empty when the bytes end in a line break, as a finished record does.
    const QByteArray partial = lines.takeLast();
    constexpr qsizetype expectedLines = 1 + textKeys.size() + 2 + 1;
    // What line `i` begins with.
    const auto lineStart = [](qsizetype i) -> QByteArray {
        if (i == 0)
            return magicLine;
        if (i <= qsizetype(textKeys.size()))
            return QByteArray(textKeys[i - 1]) + '=';
        if (i == qsizetype(textKeys.size()) + 1)
            return QByteArray(signalKey) + '=';
        if (i == qsizetype(textKeys.size()) + 2)
            return QByteArray(codeKey) + '=';
        return endLine;
    };

    CrashRecord record;
    // Held back until the whole layout has been checked: a record with signal=15 and no closing
    // line is reported as truncated, not as an unknown signal.
    std::optional<ParseError> unknownSignal;
    for (qsizetype i = 0; i < expectedLines; ++i) {
        if (i >= lines.size()) {
            // Cut short only when what is there so far still reads as the record.
            const QByteArray start = lineStart(i);
            // After five whole lines, "signal=" is due. A leftover "sig" is the start of it, and
            // "signal=1" begins with it, so both count as truncated, as does an empty leftover;
            // "foo" is malformed.
            const bool fits = start.startsWith(partial) || partial.startsWith(start);
            return std::unexpected(fits ? ParseError::truncated : ParseError::malformed);
        }
        const QByteArray& line = lines.at(i);
        if (i == 0) {
            if (line != magicLine)
                return std::unexpected(ParseError::malformed);
        } else if (i <= qsizetype(textKeys.size())) {
            const std::optional<QByteArray> value = valueOf(line, textKeys[i - 1]);
            const QString decoded = value ? QString::fromUtf8(*value) : QString();
            // The rules cleanText() keeps when writing. A line with another key ends here too, as
            // an empty text.
            if (decoded.isEmpty() || decoded.size() > maxTextLength || decoded != decoded.trimmed())
                return std::unexpected(ParseError::malformed);
            QString* const fields[] = {&record.appVersion, &record.osVersion, &record.architecture,
                                       &record.machineModel};
            *fields[i - 1] = decoded;
        } else if (i == qsizetype(textKeys.size()) + 1) {
            const std::optional<QByteArray> value = valueOf(line, signalKey);
            const std::optional<int> number = value ? strictInt(*value) : std::nullopt;
            if (!number)
                return std::unexpected(ParseError::malformed);
            record.signal = *number;
            if (!isFatalSignal(record.signal))
                unknownSignal = ParseError::unknownSignal;
        } else if (i == qsizetype(textKeys.size()) + 2) {
            const std::optional<QByteArray> value = valueOf(line, codeKey);
            const std::optional<int> number = value ? strictInt(*value) : std::nullopt;
            if (!number)
                return std::unexpected(ParseError::malformed);
            record.code = *number;
        } else if (line != endLine) {
            return std::unexpected(ParseError::malformed);
        }
    }
    // Nothing may follow the closing line, neither whole lines nor a piece of one.
    if (lines.size() != expectedLines || !partial.isEmpty())
        return std::unexpected(ParseError::malformed);
    if (unknownSignal)
        return std::unexpected(*unknownSignal);
    return record;
}

namespace SystemInfo {

QString osVersionFromRelease(const QByteArray& osRelease)
{
    QByteArray id;
    QByteArray versionId;
    for (const QByteArray& rawLine : osRelease.split('\n')) {
        const QByteArray line = rawLine.trimmed();
        if (line.startsWith('#'))
            continue;
        // Matching from the start of the line keeps VERSION_ID= and ID_LIKE= out of the first
        // test. ID=debian with VERSION_ID="12" gives "debian 12"; a repeated key takes its last
        // value.
        if (line.startsWith("ID="))
            id = unquoted(line.mid(3));
        else if (line.startsWith("VERSION_ID="))
            versionId = unquoted(line.mid(11));
    }
    const QString name = id.isEmpty() ? QStringLiteral("linux") : QString::fromUtf8(id);
    return versionId.isEmpty() ? name : name + u' ' + QString::fromUtf8(versionId);
}

QString osVersion()
{
    // The first file that opens decides, even if it names no system; the second is tried only when
    // the first cannot be opened.
    for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
        QFile file(QString::fromLatin1(path));
        if (file.open(QIODevice::ReadOnly))
            return osVersionFromRelease(file.read(64 * 1024));
    }
    return osVersionFromRelease({});
}

QString buildArchitecture()
{
    // What the build targets, which can differ from the running machine: an i386 build on an
    // x86_64 system still says i386.
    return QSysInfo::buildCpuArchitecture();
}

QString machineModel()
{
    QFile file(QStringLiteral("/sys/class/dmi/id/product_name"));
    // Empty where there is no such file; header() then writes "unknown" for it.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.read(1024)).trimmed();
}

} // namespace SystemInfo

} // namespace vantrel
