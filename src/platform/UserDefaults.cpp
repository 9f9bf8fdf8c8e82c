#include "platform/UserDefaults.h"

#include "core/BackgroundWork.h"
#include "platform/FilePlacement.h"
#include "platform/PlatformLog.h"
#include "platform/RegularFile.h"
#include "platform/TestHold.h"
#include "core/ThreadNames.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QStandardPaths>
#include <QThread>

#include <nlohmann/json.hpp>

#include <atomic>
#include <cmath>
#include <expected>
#include <limits>
#include <vector>

namespace vantrel {
namespace {

using Json = nlohmann::ordered_json;

// On disk every entry keeps its kind beside its value:
//   "prefs.countdownSeconds": {"type": "integer", "value": 3}
// Data is base64 text; a double that JSON cannot hold (NaN, infinities) is the text
// "nan", "inf" or "-inf".
constexpr const char* kTypeField = "type";
constexpr const char* kValueField = "value";

Json encodeValue(const DefaultsValue& value)
{
    Json entry = Json::object();
    std::visit(
        [&entry](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, bool>) {
                entry[kTypeField] = "bool";
                entry[kValueField] = v;
            } else if constexpr (std::is_same_v<T, qint64>) {
                entry[kTypeField] = "integer";
                entry[kValueField] = static_cast<std::int64_t>(v);
            } else if constexpr (std::is_same_v<T, double>) {
                entry[kTypeField] = "double";
                if (std::isnan(v))
                    entry[kValueField] = "nan";
                else if (std::isinf(v))
                    entry[kValueField] = v > 0 ? "inf" : "-inf";
                else
                    entry[kValueField] = v;
            } else if constexpr (std::is_same_v<T, QString>) {
                entry[kTypeField] = "string";
                entry[kValueField] = v.toStdString();
            } else {
                entry[kTypeField] = "data";
                entry[kValueField] = v.toBase64().toStdString();
            }
        },
        value);
    return entry;
}

// Returns the value of one stored entry, or nothing when the entry is not one this
// store writes.
std::optional<DefaultsValue> decodeValue(const Json& entry)
{
    if (!entry.is_object() || entry.size() != 2 || !entry.contains(kTypeField) || !entry.contains(kValueField)
        || !entry[kTypeField].is_string())
        return std::nullopt;
    const std::string type = entry[kTypeField].get<std::string>();
    const Json& v = entry[kValueField];
    if (type == "bool" && v.is_boolean())
        return DefaultsValue{v.get<bool>()};
    if (type == "integer") {
        if (v.is_number_integer() && !v.is_number_unsigned())
            return DefaultsValue{static_cast<qint64>(v.get<std::int64_t>())};
        if (v.is_number_unsigned()
            && v.get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<qint64>::max()))
            return DefaultsValue{static_cast<qint64>(v.get<std::uint64_t>())};
        return std::nullopt;
    }
    if (type == "double") {
        if (v.is_number())
            return DefaultsValue{v.get<double>()};
        if (v.is_string()) {
            const std::string s = v.get<std::string>();
            if (s == "nan")
                return DefaultsValue{std::numeric_limits<double>::quiet_NaN()};
            if (s == "inf")
                return DefaultsValue{std::numeric_limits<double>::infinity()};
            if (s == "-inf")
                return DefaultsValue{-std::numeric_limits<double>::infinity()};
        }
        return std::nullopt;
    }
    if (type == "string" && v.is_string())
        return DefaultsValue{QString::fromStdString(v.get<std::string>())};
    if (type == "data" && v.is_string()) {
        const std::string& text = v.get_ref<const std::string&>();
        auto decoded = QByteArray::fromBase64Encoding(QByteArray::fromStdString(text),
                                                      QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            return std::nullopt;
        return DefaultsValue{*decoded};
    }
    return std::nullopt;
}

// A free name beside `path` for a damaged file: "<path>.damaged-<yyyyMMdd-HHmmss>", with
// "-2", "-3", ... added when that name is taken.
QString damagedName(const QString& path)
{
    const QString base = path + QStringLiteral(".damaged-")
                         + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString candidate = base;
    for (int n = 2; QFileInfo::exists(candidate); ++n)
        candidate = base + QLatin1Char('-') + QString::number(n);
    return candidate;
}

QString standardPathFromPlatform()
{
    QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    if (config.isEmpty())
        config = QDir::homePath() + QStringLiteral("/.config");
    return config + QStringLiteral("/Vantrel/defaults.json");
}

struct StandardInstance {
    std::mutex mutex;
    std::unique_ptr<UserDefaults> current;
    // Instances replaced by setStandardFilePath stay alive, so a reference handed out
    // earlier never dangles.
    std::vector<std::unique_ptr<UserDefaults>> retired;
    QString overridePath;
};

StandardInstance& standardInstance()
{
    static StandardInstance instance;
    return instance;
}

std::unique_ptr<UserDefaults> makeStandard(const QString& path)
{
    auto defaults = std::make_unique<UserDefaults>(path);
    // Signals of the process-wide store belong to the main thread, whichever thread made it.
    if (auto* app = QCoreApplication::instance(); app && defaults->thread() != app->thread())
        defaults->moveToThread(app->thread());
    return defaults;
}

} // namespace

UserDefaults::UserDefaults(QString filePath, QObject* parent)
    : QObject(parent), path_(std::move(filePath)), writer_(std::make_unique<BackgroundPool>(ThreadNames::settings, 1))
{
    load();
}

UserDefaults::~UserDefaults()
{
    flush();
    writer_->stopAndJoin();
}

UserDefaults& UserDefaults::standard()
{
    auto& s = standardInstance();
    std::lock_guard lock(s.mutex);
    if (!s.current)
        s.current = makeStandard(s.overridePath.isEmpty() ? standardPathFromPlatform() : s.overridePath);
    return *s.current;
}

QString UserDefaults::platformFilePath()
{
    return standardPathFromPlatform();
}

void UserDefaults::setStandardFilePath(const QString& filePath)
{
    auto& s = standardInstance();
    std::lock_guard lock(s.mutex);
    s.overridePath = filePath;
    if (s.current) {
        // The replaced store's writes reach its file before the caller goes on (and, in a
        // test, removes the file's folder or ends the process), never after.
        s.current->flush();
        s.retired.push_back(std::move(s.current));
    }
    s.current = makeStandard(filePath.isEmpty() ? standardPathFromPlatform() : filePath);
}

QString UserDefaults::filePath() const
{
    return path_;
}

namespace {

// What the settings file holds at one moment.
struct DiskContent {
    enum class State { Missing, Read, Damaged, Unreadable };
    State state = State::Missing;
    std::map<QString, DefaultsValue> values;
    // Why the file is damaged or unreadable.
    QString problem;
    // A damaged file whose bytes were read: a regular file within the bound, which may be
    // copied aside. Anything else (a pipe, a device, a larger file) is only ever renamed.
    bool readWhole = true;
};

DiskContent readDisk(const QString& path)
{
    DiskContent content;
    if (!QFile::exists(path))
        return content;
    // A link at the name is followed; the open never waits (a pipe), and only a regular file
    // of at most the bound is read: anything else there is no settings file, as if damaged.
    const auto read = RegularFile::read(path, UserDefaults::maxFileBytes, RegularFile::Links::follow);
    if (!read) {
        const FileReadError& error = read.error();
        if (error.kind == FileReadError::Kind::missing) // gone since
            return content;
        content.state = error.isNoDocument() ? DiskContent::State::Damaged : DiskContent::State::Unreadable;
        content.problem = error.message();
        content.readWhole = false;
        return content;
    }
    const QByteArray& bytes = *read;

    try {
        const Json root = Json::parse(bytes.constData(), bytes.constData() + bytes.size());
        if (!root.is_object()) {
            content.problem = QStringLiteral("the content is not a JSON object");
        } else {
            for (const auto& [key, entry] : root.items()) {
                auto value = decodeValue(entry);
                if (!value) {
                    content.problem = QStringLiteral("entry '%1' is not valid").arg(QString::fromStdString(key));
                    break;
                }
                content.values.emplace(QString::fromStdString(key), std::move(*value));
            }
        }
    } catch (const Json::exception& e) {
        content.problem = QString::fromUtf8(e.what());
    }
    if (content.problem.isEmpty()) {
        content.state = DiskContent::State::Read;
    } else {
        content.state = DiskContent::State::Damaged;
        content.values.clear();
    }
    return content;
}

// Moves a damaged settings file out of the way, under a free name beside it, so that nothing
// written later replaces it; false (logged) when it could neither be moved nor copied. Only a
// file whose bytes were read (`readWhole`) is copied: a copy of a pipe would wait for a writer,
// one of a device or of a file past the bound would not end or fill the disk.
// `after` says what the store does next, for the log line.
bool keepDamagedFileAside(const QString& path, const QString& problem, bool readWhole,
                          const QString& after = QStringLiteral("starting with empty settings"))
{
    const QString aside = damagedName(path);
    if (QFile::rename(path, aside)) {
        qCWarning(lcDefaults).noquote() << QStringLiteral("The settings file %1 is damaged (%2); moved it to %3 and %4")
                                               .arg(path, problem, aside, after);
        return true;
    }
    if (readWhole && QFile::copy(path, aside)) {
        qCWarning(lcDefaults).noquote() << QStringLiteral(
                                               "The settings file %1 is damaged (%2); copied it to %3 and %4")
                                               .arg(path, problem, aside, after);
        return true;
    }
    qCWarning(lcDefaults).noquote() << QStringLiteral(
                                           "The settings file %1 is damaged (%2) and could not be moved aside; "
                                           "starting with empty settings, changes will not be written to it")
                                           .arg(path, problem);
    return false;
}

// A build for tests holds the process's first settings write where a slow disk would, before
// it reads the file on disk: in the open of the pipe VANTREL_TEST_HOLD_SETTINGS_WRITE names,
// until something opens that pipe to write. Later writes are not held.
void holdFirstWriteForTests()
{
    static std::atomic<bool> heldOnce = false;
    if (!heldOnce.exchange(true))
        TestHold::onPipe("VANTREL_TEST_HOLD_SETTINGS_WRITE", "the first settings write");
}

// The one place the settings file is written: whole, atomically (a temporary file beside
// it, then a rename), so a reader sees the old file or the new one and never a part.
std::expected<void, QString> placeSettingsFile(const QString& path, const std::string& text)
{
    const QString dir = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(dir))
        return std::unexpected(QStringLiteral("Could not create the folder %1 for the settings").arg(dir));
    // A hidden file beside it, renamed over it: a link at the settings file's name is
    // replaced, never followed. The settings are this account's alone.
    const QByteArray bytes(text.data(), static_cast<qsizetype>(text.size()));
    if (auto written = FilePlacement::writeReplacing(path, bytes, 0600); !written)
        return std::unexpected(
            QStringLiteral("Could not write the settings file %1: %2").arg(path, written.error().message()));
    return {};
}

} // namespace

void UserDefaults::load()
{
    DiskContent disk = readDisk(path_);
    switch (disk.state) {
    case DiskContent::State::Missing:
        return;
    case DiskContent::State::Read:
        values_ = std::move(disk.values);
        return;
    case DiskContent::State::Unreadable:
        writesBlocked_ = true;
        qCWarning(lcDefaults).noquote()
            << QStringLiteral("Could not open the settings file %1 (%2); changes will not be written to it")
                   .arg(path_, disk.problem);
        return;
    case DiskContent::State::Damaged:
        if (!keepDamagedFileAside(path_, disk.problem, disk.readWhole))
            writesBlocked_ = true;
        return;
    }
}

void UserDefaults::scheduleWriteLocked()
{
    if (writing_)
        return; // the running write loop takes this change with its next write
    writing_ = true;
    writer_->run([this] { writeWhilePending(); });
}

void UserDefaults::writeWhilePending()
{
    std::unique_lock lock(mutex_);
    while (!unwritten_.empty()) {
        // Everything asked for so far goes into this one write; changes made while it runs
        // wait in unwritten_ for the next one.
        const std::map<QString, std::optional<DefaultsValue>> batch = std::exchange(unwritten_, {});
        const bool blocked = writesBlocked_;
        const auto beforeWrite = beforeWrite_;
        lock.unlock();

        if (beforeWrite) {
            QStringList keys;
            for (const auto& entry : batch)
                keys.append(entry.first);
            beforeWrite(keys);
        }
        std::map<QString, DefaultsValue> merged;
        bool written = false;
        if (blocked)
            qCWarning(lcDefaults).noquote()
                << QStringLiteral("Not writing %1: the existing file was neither read nor moved aside").arg(path_);
        else
            written = writeBatch(batch, merged);

        lock.lock();
        if (!written) {
            // Kept for the next write, under any newer change of the same key.
            for (const auto& [key, value] : batch)
                unwritten_.try_emplace(key, value);
            break;
        }
        // What is on disk now, the other writers' keys included, with the changes made
        // during the write on top.
        for (const auto& [key, value] : unwritten_) {
            if (value)
                merged.insert_or_assign(key, *value);
            else
                merged.erase(key);
        }
        values_ = std::move(merged);
    }
    writing_ = false;
    idle_.notify_all();
}

bool UserDefaults::writeBatch(const std::map<QString, std::optional<DefaultsValue>>& batch,
                              std::map<QString, DefaultsValue>& merged)
{
    holdFirstWriteForTests();
    // Another writer (a second process, an editor, a sync tool) may have changed the file
    // since it was read: this process's own changes go on top of the file as it is now, and
    // every other key keeps the value on disk.
    DiskContent disk = readDisk(path_);
    switch (disk.state) {
    case DiskContent::State::Missing:
        break;
    case DiskContent::State::Read:
        merged = std::move(disk.values);
        break;
    case DiskContent::State::Unreadable:
        qCWarning(lcDefaults).noquote()
            << QStringLiteral("Not writing %1: the file on disk cannot be read (%2)").arg(path_, disk.problem);
        return false;
    case DiskContent::State::Damaged:
        // Damaged since it was read: it is kept aside as at start-up, and what this process
        // knows stands in for it.
        if (!keepDamagedFileAside(path_, disk.problem, disk.readWhole,
                                  QStringLiteral("writing the settings this process holds"))) {
            qCWarning(lcDefaults).noquote()
                << QStringLiteral("Not writing %1: the existing file was neither read nor moved aside").arg(path_);
            return false;
        }
        {
            std::lock_guard lock(mutex_);
            merged = values_;
        }
        break;
    }
    for (const auto& [key, value] : batch) {
        if (value)
            merged.insert_or_assign(key, *value);
        else
            merged.erase(key);
    }

    Json root = Json::object();
    for (const auto& [key, value] : merged)
        root[key.toStdString()] = encodeValue(value);
    std::string text;
    try {
        // Strings come from QString, so they are valid UTF-8 except for lone surrogates,
        // which are replaced rather than failing the whole write.
        text = root.dump(2, ' ', false, Json::error_handler_t::replace);
    } catch (const Json::exception& e) {
        qCWarning(lcDefaults).noquote() << QStringLiteral("Could not encode the settings to write to %1: %2")
                                               .arg(path_, QString::fromUtf8(e.what()));
        return false;
    }
    text.push_back('\n');

    if (auto placed = placeSettingsFile(path_, text); !placed) {
        qCWarning(lcDefaults).noquote() << placed.error();
        return false;
    }
    return true;
}

void UserDefaults::flush()
{
    std::unique_lock lock(mutex_);
    // A change whose write failed waits for the next change's write, not for a flush.
    idle_.wait(lock, [this] { return !writing_; });
}

void UserDefaults::setBeforeWriteForTesting(std::function<void(const QStringList& keys)> hook)
{
    std::lock_guard lock(mutex_);
    beforeWrite_ = std::move(hook);
}

std::optional<DefaultsValue> UserDefaults::object(const QString& key) const
{
    std::lock_guard lock(mutex_);
    auto it = values_.find(key);
    if (it == values_.end())
        return std::nullopt;
    return it->second;
}

bool UserDefaults::contains(const QString& key) const
{
    std::lock_guard lock(mutex_);
    return values_.contains(key);
}

namespace {
template <class T> std::optional<T> valueOfKind(const std::optional<DefaultsValue>& value)
{
    if (value)
        if (const T* v = std::get_if<T>(&*value))
            return *v;
    return std::nullopt;
}
} // namespace

std::optional<bool> UserDefaults::boolValue(const QString& key) const
{
    return valueOfKind<bool>(object(key));
}

std::optional<qint64> UserDefaults::integer(const QString& key) const
{
    return valueOfKind<qint64>(object(key));
}

std::optional<double> UserDefaults::doubleValue(const QString& key) const
{
    return valueOfKind<double>(object(key));
}

std::optional<QString> UserDefaults::string(const QString& key) const
{
    return valueOfKind<QString>(object(key));
}

std::optional<QByteArray> UserDefaults::data(const QString& key) const
{
    return valueOfKind<QByteArray>(object(key));
}

void UserDefaults::set(const QString& key, DefaultsValue value)
{
    {
        std::lock_guard lock(mutex_);
        values_.insert_or_assign(key, value);
        unwritten_.insert_or_assign(key, std::move(value));
        scheduleWriteLocked();
    }
    emit changed(key);
}

void UserDefaults::remove(const QString& key)
{
    {
        std::lock_guard lock(mutex_);
        values_.erase(key);
        unwritten_.insert_or_assign(key, std::nullopt);
        scheduleWriteLocked();
    }
    emit changed(key);
}

} // namespace vantrel

#include "moc_UserDefaults.cpp"
