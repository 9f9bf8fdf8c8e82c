#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>

namespace vantrel {

class BackgroundPool;

// One stored value. The kind is kept across a restart: a Bool never reads back as an
// integer, an integer never as a double, and data (bytes) never as a string.
using DefaultsValue = std::variant<bool, qint64, double, QString, QByteArray>;

// The application's user defaults: a typed key-value store in one JSON file under the XDG
// config folder. A change reads back at once in this process; its write starts at once on
// the store's own writer thread, so the caller (a slider dragged on the GUI thread) never
// waits for the disk. Changes made while a write runs go together into the next write,
// which starts as soon as that one ends. Each write is atomic (a temporary file, then a
// rename) and goes on top of the file as it is on disk at that moment: a key that another
// writer (a second process, an editor, a sync tool) changed since this store read the file
// keeps its new value unless this store changes that same key, and each write brings the
// other writers' keys into memory too. A file that cannot be parsed is moved aside with a ".damaged-<time>"
// suffix, logged, and the store starts empty; it is never overwritten unseen.
// Safe to use from several threads; `changed` is emitted on the thread that made the change.
// flush() waits for the writes asked for so far; the destructor flushes too.
class UserDefaults final : public QObject {
    Q_OBJECT
public:
    explicit UserDefaults(QString filePath, QObject* parent = nullptr);
    ~UserDefaults() override;

    // The largest settings file read, far above any real one (a few kilobytes). A larger file,
    // and anything at its name that is not a regular file (a pipe, a device), is treated as a
    // damaged file: moved aside and logged.
    static constexpr qint64 maxFileBytes = qint64(16) << 20;

    // The process-wide store: $XDG_CONFIG_HOME/Vantrel/defaults.json.
    static UserDefaults& standard();
    // Where standard() keeps its file unless a test points it elsewhere:
    // $XDG_CONFIG_HOME/Vantrel/defaults.json. Only the path; nothing is read.
    static QString platformFilePath();
    // Points standard() at another file (tests), once the store it replaces has written every
    // change made so far. Pass an empty path to go back to the default.
    static void setStandardFilePath(const QString& filePath);

    QString filePath() const;

    std::optional<DefaultsValue> object(const QString& key) const;
    bool contains(const QString& key) const;

    // Each returns a value only when one of exactly that kind is stored.
    std::optional<bool> boolValue(const QString& key) const;
    std::optional<qint64> integer(const QString& key) const;
    std::optional<double> doubleValue(const QString& key) const;
    std::optional<QString> string(const QString& key) const;
    std::optional<QByteArray> data(const QString& key) const;

    // Both change the value in memory, start the file's write (this change and any earlier
    // one not yet written, on top of the file as it is on disk) without waiting for it, and
    // then emit `changed(key)`, on every call. A failed write is logged; the value in memory
    // still changes, and the next successful write stores it. Keys that another writer
    // changed are read in with the write without a `changed` signal.
    void set(const QString& key, DefaultsValue value);
    void remove(const QString& key);

    // Waits until every change made before the call has been written, or its write has
    // failed (logged). Called at Quit and on the termination signals.
    void flush();

    // Tests: runs on the writer thread before each write with the keys it puts on top of the
    // file, so a test can hold a write and see what went into it.
    void setBeforeWriteForTesting(std::function<void(const QStringList& keys)> hook);

signals:
    void changed(const QString& key);

private:
    void load();
    void scheduleWriteLocked();
    void writeWhilePending();
    bool writeBatch(const std::map<QString, std::optional<DefaultsValue>>& batch,
                    std::map<QString, DefaultsValue>& merged);

    QString path_;
    mutable std::mutex mutex_;
    // Signalled when the writer has nothing more to write.
    std::condition_variable idle_;
    // True from the moment a write is asked for until the writer finds nothing left.
    bool writing_ = false;
    std::function<void(const QStringList&)> beforeWrite_;
    std::map<QString, DefaultsValue> values_;
    // The keys this store changed (a value) or removed (none) since its last successful
    // write: they are what a write puts on top of the file on disk.
    std::map<QString, std::optional<DefaultsValue>> unwritten_;
    // Set when the file on disk could neither be read nor moved aside: changes then stay
    // in memory only, so that file is never replaced unseen.
    bool writesBlocked_ = false;
    // One thread: writes never overlap and land in the order they were made. Declared last,
    // so it is joined before the state its task uses goes.
    std::unique_ptr<BackgroundPool> writer_;
};

} // namespace vantrel
