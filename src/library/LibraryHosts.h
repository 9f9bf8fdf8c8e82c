#pragma once

#include <QHash>
#include <QImage>
#include <QObject>
#include <QString>

#include <expected>
#include <functional>
#include <optional>

namespace vantrel {

// The video editor's timeline as the recordings library and its panel reach it. The editor
// implements it; the library never links the editor. Main thread only.
class TimelineHost : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // The clips of the timeline cut from the file at `sourcePath` (clean absolute path); 0
    // when no source of the timeline was loaded from it.
    virtual int clipCount(const QString& sourcePath) const = 0;

    // Gets nothing on success (also when the editor refused politely and said so in its own
    // status line), or the error's user-facing text. Called once, on the main thread.
    using AddDone = std::function<void(std::expected<void, QString>)>;
    // Puts the movie on the timeline at `index`, or at the end: one more clip of a source
    // already loaded, else a new source loaded under the editor's time limit.
    virtual void addSource(const QString& path, std::optional<int> index, AddDone done) = 0;

signals:
    // The timeline's sources or clips changed: usage badges and menus are stale.
    void timelineChanged();
};

// The stitch tray's shots as the screenshots library and its panel reach them. The tray
// implements it; the library never links the tray. Main thread only.
class ShotTrayHost : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // The number of shots per source file path, as the shots hold it; a path with no shot
    // has no key.
    virtual QHash<QString, int> sourceCounts() const = 0;
    // Removes every shot whose source is the clean absolute form of `sourcePath`; returns
    // how many went.
    virtual int removeAll(const QString& sourcePath) = 0;
    // Appends one shot of `image` taken from `sourcePath` and makes it the selection.
    virtual void addShotAndSelect(const QImage& image, const QString& sourcePath) = 0;

    // Gets the decoded image, or none when the file cannot be decoded or the import was
    // given up. Called at most once, on the main thread; not at all when the tray goes
    // first.
    using DecodeDone = std::function<void(std::optional<QImage>)>;
    // Decodes an image file off the main thread by the tray's import rules.
    virtual void decodeImage(const QString& path, DecodeDone done) = 0;

signals:
    // The tray's shots changed: badges are stale.
    void shotsChanged();
};

} // namespace vantrel
