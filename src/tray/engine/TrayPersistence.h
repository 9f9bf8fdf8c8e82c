#pragma once

#include "core/BackgroundWork.h"
#include "tray/engine/TrayDocument.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>

#include <chrono>
#include <condition_variable>
#include <expected>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>

namespace vantrel {

// Keeps the stitch tray on disk: "tray.json" and one PNG per shot in "shots", inside one
// folder. Saving is debounced on the main thread and written on the persistence's own writer
// thread ("vt-tray-save"), one save at a time, in request order. Loading happens once, at
// start-up, on the caller's thread.
//
// A save that fails is retried with the next request, which writes the whole state again, or,
// when none comes, by flush() (at quit), which tries the failed state once more; until one
// succeeds, saveError() holds its reason. A stored document that cannot be opened or read
// (as opposed to one read whole that does not parse) leaves the tray unkept for the run:
// notKeptReason() says why, and no save writes anything, so the document is never replaced by
// a tray that did not read it.
//
// No save is written before the start-up restore is over (restoreFinished()): a save asked
// for earlier waits, so it can never remove the stored images before they were read. The
// model's render after the restore asks again with everything.
//
// The tray deletes only its own images: a file that a record it read and restored named, or
// that a record it saved named, once no shot names it any more. A record whose image could
// not be read at the restore is held back: every save writes it again, unchanged and in its
// place among the shots, and leaves its file alone, so the next launch tries it again. Any
// other entry of "shots" is never touched. The folders are private to the user (0700) and
// so are the files (0600); the load tightens folders made before that.
class TrayPersistence : public QObject {
    Q_OBJECT

public:
    // PNG bytes of an image, or the reason it cannot be encoded.
    using ImageEncoder = std::function<std::expected<QByteArray, QString>(const QImage&)>;

    // The largest "tray.json" read, far above any real one. A larger document, and anything at
    // its name that is not a regular file (a pipe, a device), is kept aside as one that does
    // not parse is.
    static constexpr qint64 maxDocumentBytes = qint64(64) << 20;

    // The XDG data folder (usually ~/.local/share) + "Vantrel/tray". Only the path: the
    // first save creates the folders.
    static QString defaultDirectory();

    // `encoder` defaults to Qt's PNG writer.
    TrayPersistence(QString directory, std::chrono::milliseconds debounce, ImageEncoder encoder = {},
                    QObject* parent = nullptr);
    // A save not yet started is dropped; one under way finishes first.
    ~TrayPersistence() override;

    const QString& directory() const { return directory_; }

    // The stored document with the images that could be read, or nothing when there is no
    // document. The records whose image could not be read stay in the document and are held
    // back for every later save that keeps them (TrayState::keepHeldBack). A document read
    // whole that cannot be parsed, and anything at its name that is no document (a pipe, a
    // device, a file larger than maxDocumentBytes, none of them read), is moved aside with its
    // "shots" folder ("tray.json.unreadable-<time>", "shots.unreadable-<time>") and logged, so
    // no later save deletes what it named. One that cannot be opened or read stays where it is
    // and makes the tray unkept for the run (notKeptReason()). Of records sharing an id the
    // first is kept. A record whose "file" is not a bare name counts as a missing image.
    // Blocks; any thread, before any save. The same as take(read(directory())).
    std::optional<TrayState> load();

    // What a read of the stored tray found, for take().
    struct Loaded {
        std::optional<TrayState> state;
        // The records as stored, in order, and the ids of those whose image was not read.
        QList<TrayDocumentData::ShotRecord> storedRecords;
        QSet<QUuid> heldBack;
        // The files of "shots" the tray may delete when no shot names them any more.
        QSet<QString> ownFiles;
        // Why the document could not be opened or read.
        std::optional<QString> unopenedReason;
    };

    // How far a read of the stored tray has come, shared by the thread that reads and the one
    // that may stop waiting for it (a quit): the stored document is known before any image is
    // read. Any thread.
    class Reading {
    public:
        // Waits at most `wait` for the document: then what the read gives without any image
        // (every stored record held back, its file left alone), or nothing when the document
        // was not read by then.
        std::optional<Loaded> documentOnly(std::chrono::milliseconds wait);

    private:
        friend class TrayPersistence;
        void documentRead(const Loaded& loaded);

        std::mutex mutex_;
        std::condition_variable read_;
        std::optional<Loaded> document_;
    };

    // Reads the stored tray in `directory` as load() tells, without this object: a thread
    // that may outlive the persistence reads this way. Once `stop` is requested no image is
    // read any more, and the records left are held back; `reading` (if any) hears of the
    // document as soon as it is known, and `beforeImages` (if any) runs then, before the
    // first image. Blocks; any thread.
    static Loaded read(const QString& directory, std::stop_token stop = {}, Reading* reading = nullptr,
                       const std::function<void()>& beforeImages = {});
    // Takes what read() found: later saves keep its held-back records and may delete its own
    // files; the state to restore, or nothing. Before any save, on the thread that then calls
    // restoreFinished().
    std::optional<TrayState> take(Loaded loaded);

    // Writes `state` after the debounce interval unless a newer request replaces it. Main
    // thread.
    void scheduleSave(TrayState state);

    // The start-up restore was applied or found nothing: saves may run from now on, the one
    // waiting too. Main thread.
    void restoreFinished();

    // Writes the waiting save now, or, when none waits and the last write failed, that write
    // once more (what kept it off the disk may have been put right since); returns once every
    // write asked for is over and saveError() tells how the last one went (at quit). Does
    // nothing before restoreFinished(). Main thread.
    void flush();

    // Why the last write failed; empty when it succeeded or none ran yet. Main thread.
    const QString& saveError() const { return saveError_; }
    // Why the tray cannot be kept this run (its stored document could not be opened or read);
    // nothing when it can, and until restoreFinished(). Main thread.
    const std::optional<QString>& notKeptReason() const { return notKeptReason_; }
    // The stored document's path.
    QString documentPath() const;

    // Tests: runs on the loading thread once a load has read the document, before it reads any
    // image, so a test can hold the start-up restore there. Set before the load.
    void setBeforeImagesForTesting(std::function<void()> hook) { beforeImages_ = std::move(hook); }
    const std::function<void()>& beforeImagesForTesting() const { return beforeImages_; }

signals:
    // A write finished (`error` empty) or stopped. Main thread.
    void saveFinished(const QString& error);
    // saveError() or notKeptReason() changed. Main thread.
    void problemChanged();

private:
    std::expected<void, QString> write(const TrayState& state);
    void dispatch();
    void finishWrite(const QString& error, TrayState state);
    // Waits for the writes under way and takes their answers.
    void settle();
    // The saved shots with the held-back records put back in their stored places.
    QList<TrayDocumentData::ShotRecord> withHeldBackRecords(QList<TrayDocumentData::ShotRecord> shots) const;

    QString directory_;
    ImageEncoder encoder_;
    QTimer timer_;
    std::optional<TrayState> pending_;
    // What the last write wrote, while it failed: flush() tries it once more.
    std::optional<TrayState> failed_;
    bool restored_ = false;
    QString saveError_;
    std::optional<QString> notKeptReason_;
    // Set by take(), taken over by restoreFinished() on the main thread.
    std::optional<QString> unopenedReason_;
    // Set by take() before any save runs, then used by the writes on the worker thread only.
    // The records as stored, in order, and the ids of those whose image was not read.
    QList<TrayDocumentData::ShotRecord> storedRecords_;
    QSet<QUuid> heldBack_;
    // The files of "shots" the tray may delete when no shot names them any more.
    QSet<QString> ownFiles_;
    std::function<void()> beforeImages_;
    // The one writer thread; declared last, so it is joined before what the writes use goes.
    BackgroundPool writer_;
};

} // namespace vantrel
