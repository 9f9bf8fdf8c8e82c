#pragma once

#include "core/UndoHistory.h"
#include "export/BackdropStyle.h"
#include "library/LibraryHosts.h"
#include "platform/Clock.h"
#include "timeline/TimelineClip.h"
#include "timeline/TimelineLoadError.h"
#include "timeline/TimelineSource.h"

#include <QList>
#include <QSizeF>
#include <QString>
#include <QUuid>

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

namespace vantrel {

class UserDefaults;

// The timeline of one video-editor window: the movies loaded into it, the clips cut from them,
// the selection, the backdrop around the video, and the undo history of all four. Every edit
// is one of its named operations, which take their own undo step; a view never takes one. A
// drag or a held slider is a gesture the view holds from press to release: its step is taken
// when it begins, and an undo or redo in the middle of it leaves the rest of the drag a step
// of its own. Loading a movie runs off the main thread; its result comes back to it. Main
// thread only.
//
// Signals follow changes of value: every change of the sources or the clips emits
// timelineChanged() (the window title follows it), and each other field its own signal, at
// most once per operation. An edit that the player's picture has to follow ends with
// playerItemStale(); the changes in the middle of a drag do not, its end does.
class TimelineDocument final : public TimelineHost {
    Q_OBJECT
    Q_PROPERTY(QString windowTitle READ windowTitle NOTIFY timelineChanged)

public:
    // The most distinct sources the clips may use.
    static constexpr int maxSources = 20;
    // The limit on loading a movie added to the timeline, in seconds.
    static constexpr double addTimeLimitSec = 5.0;
    // The shortest clip a trim leaves, and the closest a split comes to a clip's edge.
    static constexpr double minGap = 0.05;
    // The most undo steps kept.
    static constexpr int maxUndo = 60;

    // Reads one movie; TimelineSource::load in the application.
    using Loader = std::function<std::expected<TimelineSource, TimelineLoadError>(const QString&, std::stop_token)>;

    // One undo step: the timeline, the selection and the backdrop.
    struct Snapshot {
        QList<TimelineClip> clips;
        std::optional<QUuid> selected;
        BackdropStyle backdrop;
        friend bool operator==(const Snapshot&, const Snapshot&) = default;
    };

    // Starts loading `sourcePath` as the first clip when given; the backdrop is the style kept
    // in `store`, where each change of it is kept again.
    TimelineDocument(std::optional<QString> sourcePath, Loader loader, Clock& clock, UserDefaults& store,
                     QObject* parent = nullptr);
    ~TimelineDocument() override;

    // The recording the window was opened for.
    const std::optional<QString>& sourcePath() const { return sourcePath_; }
    // The first recording's length once it loaded; 0 before.
    double sourceDuration() const { return sourceDuration_; }
    // True while the first recording is being read.
    bool isLoadingFirstSource() const { return loadingFirst_; }

    // Every movie loaded into this window, in load order. Only grows.
    const QList<TimelineSource>& sources() const { return sources_; }
    // The timeline, in playing order.
    const QList<TimelineClip>& clips() const { return clips_; }
    // The loaded source of that file (compared in clean absolute form), if any.
    const TimelineSource* source(const QString& path) const;
    const TimelineSource* source(const TimelineSourceID& id) const;

    int clipCount(const QString& sourcePath) const override;
    // A load still running when the document goes is answered as nothing added.
    void addSource(const QString& path, std::optional<int> index, AddDone done) override;

    // The selected clip; the views pick one by assigning its id.
    const std::optional<QUuid>& selectedClipID() const { return selectedClipID_; }
    void setSelectedClipID(std::optional<QUuid> id);
    // The clip of that id; none without a selection or when no clip has that id.
    std::optional<TimelineClip> selectedClip() const;

    // "Video editor" with no source in use, else "Editing — " and the first source's file
    // name, with " +" and the number of further sources in use.
    QString windowTitle() const;

    const BackdropStyle& backdrop() const { return backdrop_; }

    // The upright picture size of a clip's source in whole pixels, or with `trimmed` the part
    // left inside a drawn-in background; none for an unknown clip or source.
    std::optional<QSizeF> sourceSize(const QUuid& clipID, bool trimmed) const;
    // Where a clip starts on the timeline; 0 for an id that names no clip.
    double compositionStart(const QUuid& clipID) const;

    // Edits. Each that records an undo step and makes the player's item stale says so; an id
    // that names no clip, or an edit that needs a selection without one, does nothing.

    // Splits the clip at `timelineSeconds` in two, when that moment is more than minGap from
    // both its edges; the first half keeps the clip's id and the selection. Undo step, stale.
    void splitAt(double timelineSeconds);
    // Inserts a copy of the selected clip after it and selects the copy. Undo step, stale.
    void cloneSelected();
    // Removes the selected clip and selects the clip now at its place, else the last one.
    // Undo step, stale.
    void deleteSelected();
    // Moves a clip to `toIndex` (clamped) as one edit of its own (the move buttons). Undo step
    // when it moved, stale.
    void moveClipStep(const QUuid& id, int toIndex);
    // Whether a clip cuts away a background drawn into an older recording. Undo step and
    // stale when it changes.
    void setTrimsBakedBackdrop(bool trims, const QUuid& id);

    // A drag of the clips (a trim or a reorder): begins with one undo step, unless the state
    // equals the newest step already; the view holds the gesture until the release and ends it
    // with endClipDrag(), which makes the player's item stale. A gesture dropped without its
    // end (the view went mid-drag) ends with it.
    [[nodiscard]] UndoGesture beginClipDrag();
    void endClipDrag(UndoGesture& drag);
    // The changes of a clip drag: a clip moved to `toIndex` (clamped), or a clip's start or end
    // moved in its source, keeping at least minGap of it and staying inside the source. Outside
    // a drag they take no undo step; inside one, only the first change after an undo or redo
    // of the drag's own does.
    void moveClip(const QUuid& id, int toIndex);
    void setStart(const QUuid& id, double sourceSeconds);
    void setEnd(const QUuid& id, double sourceSeconds);

    // Replaces the backdrop (sanitized): an undo step, stale, and the style stored under
    // "editor.backdrop". Inside a backdrop drag only the value changes.
    void setBackdrop(const BackdropStyle& style);
    // A backdrop slider held or dragged: begins by noting the style; ends with one undo step
    // back to that style, stale and the style stored, when the style changed. An undo or redo
    // in the middle of it makes the style it lands on the start of the rest of the drag.
    [[nodiscard]] UndoGesture beginBackdropDrag();
    void endBackdropDrag(UndoGesture& drag);
    bool isBackdropDragging() const { return backdropDragOrigin_.has_value(); }

    void undo();
    void redo();
    bool canUndo() const { return history_.canUndo(); }
    bool canRedo() const { return history_.canRedo(); }
    int undoCount() const { return static_cast<int>(history_.undoCount()); }
    int redoCount() const { return static_cast<int>(history_.redoCount()); }

signals:
    void selectionChanged();
    void backdropChanged();
    // The undo or redo history changed.
    void historyChanged();
    // The player's item no longer shows the timeline; `fromStart`: the first recording has just
    // loaded, and the picture starts at its beginning.
    void playerItemStale(bool fromStart);
    // An edit that is better made on a still picture began: a drag, a held slider, a move
    // button.
    void pauseRequested();
    // A line for the window's status.
    void statusReported(const QString& text, bool isError);

private:
    void loadFirstSource();
    void finishFirstLoad(std::expected<TimelineSource, TimelineLoadError> outcome);
    void insertClip(const TimelineSource& source, std::optional<int> index);
    Snapshot current() const;
    void apply(const Snapshot& snapshot);
    // Records `step`, or the current state, before a discrete edit.
    void record(std::optional<Snapshot> step = std::nullopt);
    // Before a change that a drag may make: a step only where the drag's gesture asks for one.
    void dragWillChange();
    void setClips(QList<TimelineClip> clips);
    void assignBackdrop(const BackdropStyle& style);
    void storeBackdrop() const;
    int indexOf(const QUuid& id) const;

    // An addition waiting for its load; answered once, at the latest when the document goes.
    struct PendingAdd {
        AddDone done;
    };
    QList<std::shared_ptr<PendingAdd>> pendingAdds_;

    std::optional<QString> sourcePath_;
    Loader loader_;
    Clock* clock_ = nullptr;
    UserDefaults* store_ = nullptr;
    double sourceDuration_ = 0.0;
    bool loadingFirst_ = false;
    QList<TimelineSource> sources_;
    QList<TimelineClip> clips_;
    std::optional<QUuid> selectedClipID_;
    BackdropStyle backdrop_;
    std::optional<BackdropStyle> backdropDragOrigin_;
    UndoHistory<Snapshot> history_{maxUndo};
};

} // namespace vantrel
