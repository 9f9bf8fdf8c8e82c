#pragma once

#include "editor/engine/CompositionBuilder.h"
#include "editor/engine/PreviewPlayer.h"
#include "editor/engine/ThumbnailProvider.h"
#include "editor/timeline/TimelineClip.h"
#include "editor/timeline/TimelineLoadError.h"
#include "editor/timeline/TimelineSource.h"
#include "export/BackdropStyle.h"
#include "export/ExportOptions.h"
#include "export/engine/ExportJobs.h"
#include "services/engine/Telemetry.h"
#include "library/LibraryHosts.h"
#include "platform/Clock.h"
#include "platform/media/MediaTime.h"

#include <QList>
#include <QPointer>
#include <QWidget>
#include <QSizeF>
#include <QString>
#include <QUuid>

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

namespace vantrel {

// The state of one video-editor window: the movies loaded into it, the timeline of clips cut
// from them, the selection, the backdrop, the undo history, the one-line status, and the
// player that previews the timeline with its playhead and zoom. The window's owner makes one
// per window and drops it with the window. Loading a movie and building the timeline run off
// the main thread; their results come back to it. Main thread only.
//
// Signals follow changes of value: every change of the sources or the clips emits
// timelineChanged() (the window title follows it), and each other field its own signal, at
// most once per operation.
class PreviewModel final : public TimelineHost {
    Q_OBJECT
    Q_PROPERTY(QString windowTitle READ windowTitle NOTIFY timelineChanged)
    Q_PROPERTY(QString statusText READ statusText NOTIFY statusChanged)
    Q_PROPERTY(bool isStatusError READ isStatusError NOTIFY statusChanged)
    Q_PROPERTY(double playhead READ playhead NOTIFY playheadChanged)
    Q_PROPERTY(double timelineZoom READ timelineZoom WRITE setTimelineZoom NOTIFY timelineZoomChanged)
    Q_PROPERTY(bool isPlaying READ isPlaying NOTIFY playingChanged)

public:
    // The most distinct sources the clips may use.
    static constexpr int maxSources = 20;
    // The limit on loading a movie added to the timeline, in seconds.
    static constexpr double addTimeLimitSec = 5.0;
    // The shortest clip a trim leaves, and the closest a split comes to a clip's edge.
    static constexpr double minGap = 0.05;
    // The most undo steps kept.
    static constexpr int maxUndo = 60;
    // The timeline's horizontal scale in points per second, and the zoom buttons' factor.
    static constexpr double defaultZoom = 80.0;
    static constexpr double minZoom = 12.0;
    static constexpr double maxZoom = 400.0;
    static constexpr double zoomStep = 1.3;
    // Every time handed to the player counts in these ticks per second.
    static constexpr std::int32_t playerTimescale = 600;
    // How often the playhead follows the player while it plays: 12 ticks, 0.02 s.
    static constexpr std::int64_t timeReportTicks = 12;
    // A scrub seeks within 5 ticks, 1/120 s, either way.
    static constexpr std::int64_t scrubToleranceTicks = 5;
    // A scrub snaps to a clip boundary closer than this many points.
    static constexpr double snapDistancePoints = 8.0;
    // The frame rate of a source that declares none.
    static constexpr double fallbackFrameRate = 60.0;

    // Reads one movie; TimelineSource::load in the application.
    using Loader = std::function<std::expected<TimelineSource, TimelineLoadError>(const QString&, std::stop_token)>;
    // Builds a timeline into something to play; CompositionBuilder::build in the application.
    // Runs off the main thread.
    using Builder = std::function<std::expected<BuiltTimeline, CompositionBuildError>(
        const CompositionBuilder::Request&, std::stop_token)>;

    // One undo step: the timeline, the selection and the backdrop.
    struct Snapshot {
        QList<TimelineClip> clips;
        std::optional<QUuid> selected;
        BackdropStyle backdrop;
        friend bool operator==(const Snapshot&, const Snapshot&) = default;
    };

    // Asks where an export goes and answers once, unless the window closes first;
    // ExportDestination::choose in the application.
    using DestinationChooser = std::function<void(const QString& sourcePath, const ExportOptions& options,
                                                  QWidget* window, std::function<void(std::optional<QString>)> done)>;

    // What the export talks to; an empty member takes the application's own.
    struct ExportServices {
        DestinationChooser chooseDestination;
        // Usage events.
        std::function<void(const QString& name, const TelemetryParams& params)> telemetry;
        // Shows the written file in the file viewer.
        std::function<void(const QString& path)> reveal;
        ExportJobs* jobs = nullptr;
    };

    // What a model runs on; an empty member takes the application's own.
    struct Engine {
        Loader loader;
        Builder builder;
        // None: the media layer's player, with sound (MediaPreviewPlayer).
        std::unique_ptr<PreviewPlayer> player;
        Clock* clock = nullptr;
    };

    // Starts loading `sourcePath` as the first clip, or makes an empty editor.
    explicit PreviewModel(std::optional<QString> sourcePath, QObject* parent = nullptr);
    // For tests: their own loader and the clock of the time limit.
    PreviewModel(std::optional<QString> sourcePath, Loader loader, Clock& clock, QObject* parent = nullptr);
    PreviewModel(std::optional<QString> sourcePath, Engine engine, QObject* parent = nullptr);
    ~PreviewModel() override;

    // The recording the window was opened for.
    const std::optional<QString>& sourcePath() const { return sourcePath_; }
    // The first recording's length once it loaded; 0 before.
    double sourceDuration() const { return sourceDuration_; }
    // True while the first recording is being read.
    bool isLoadingFirstSource() const { return loadingFirst_; }
    // True while a build of the timeline has still to come back.
    bool isBuilding() const { return buildsInFlight_ > 0; }
    // The stills of the timeline's clips: one provider for the model's life, which reads in
    // flight may outlast.
    const std::shared_ptr<ThumbnailProvider>& thumbnails() const { return thumbnails_; }

    // Every movie loaded into this window, in load order. Only grows.
    const QList<TimelineSource>& sources() const { return sources_; }
    // The timeline, in playing order.
    const QList<TimelineClip>& clips() const { return clips_; }
    // The loaded source of that file (compared in clean absolute form), if any.
    const TimelineSource* source(const QString& path) const;
    const TimelineSource* source(const TimelineSourceID& id) const;

    int clipCount(const QString& sourcePath) const override;
    // A load still running when the model goes is answered as nothing added.
    void addSource(const QString& path, std::optional<int> index, AddDone done) override;

    // The selected clip; the views pick one by assigning its id.
    const std::optional<QUuid>& selectedClipID() const { return selectedClipID_; }
    void setSelectedClipID(std::optional<QUuid> id);
    // The clip of that id; none without a selection or when no clip has that id.
    std::optional<TimelineClip> selectedClip() const;

    // "Video editor" with no source in use, else "Editing — " and the first source's file
    // name, with " +" and the number of further sources in use.
    QString windowTitle() const;

    // The editor window, once the window's owner has made it; what the model opens (a save
    // panel) is attached to it. Held weakly: none once the window is gone.
    QWidget* hostWindow() const { return hostWindow_; }
    void setHostWindow(QWidget* window) { hostWindow_ = window; }

    const QString& statusText() const { return statusText_; }
    bool isStatusError() const { return isStatusError_; }
    // Replaces the status line; it stays until the next one.
    void setStatus(const QString& text, bool isError);

    const BackdropStyle& backdrop() const { return backdrop_; }
    // The export choices of the last export, else the stored ones, sanitized.
    const ExportOptions& exportOptions() const { return exportOptions_; }

    // Export.

    // Members left empty take the application's (setApplicationExportServices), else the
    // built-in ones: the save dialog, the file viewer and the process-wide export registry.
    void setExportServices(ExportServices services);
    // The application's services for every model made from now on; main thread only.
    static void setApplicationExportServices(ExportServices services);
    bool isExporting() const { return isExporting_; }
    // The running export's fraction written; after it, the last one it reported.
    double exportProgress() const { return exportProgress_; }
    // The running export; none when idle.
    const std::shared_ptr<ExportJob>& exportTask() const { return exportTask_; }
    // The file the last successful export wrote; cleared when an export starts.
    const std::optional<QString>& lastExportURL() const { return lastExportURL_; }
    bool isExportSheetPresented() const { return isExportSheetPresented_; }
    void setExportSheetPresented(bool presented);
    // Opens the export sheet, unless an export runs or the timeline has no length.
    void exportTimeline();
    // The sheet's choices: stores them under "export.options", pauses, asks for the file and
    // exports to it. Same guards as exportTimeline().
    void exportTimeline(const ExportOptions& options);
    // Puts the last exported file's path on the clipboard.
    void copyLastExportPath();
    // The parameters of an export's usage event.
    static TelemetryParams exportParams(const ExportOptions& options, const QList<TimelineClip>& clips,
                                        const BackdropStyle& backdrop);

    // Edits. Each that records an undo step and rebuilds the player's item says so; an id
    // that names no clip, or an edit that needs a selection without one, does nothing.

    // Splits the clip under the playhead in two, when the playhead is more than minGap from
    // both its edges; the first half keeps the clip's id and the selection. Undo step, rebuild.
    void splitAtPlayhead();
    // Inserts a copy of the selected clip after it and selects the copy. Undo step, rebuild.
    void cloneSelected();
    // Removes the selected clip and selects the clip now at its place, else the last one.
    // Undo step, rebuild.
    void deleteSelected();
    // For drags and move buttons, which take the undo step and rebuild themselves: moves a
    // clip to `toIndex` (clamped), and moves a clip's start or end in its source, keeping at
    // least minGap of it and staying inside the source.
    void moveClip(const QUuid& id, int toIndex);
    void setStart(const QUuid& id, double sourceSeconds);
    void setEnd(const QUuid& id, double sourceSeconds);
    // Whether a clip cuts away a background drawn into an older recording. Undo step and
    // rebuild when it changes.
    void setTrimsBakedBackdrop(bool trims, const QUuid& id);
    // Replaces the backdrop (sanitized). Interactive (a slider moving): only the value changes;
    // otherwise an undo step, a rebuild, and the style is stored under "editor.backdrop".
    void setBackdrop(const BackdropStyle& style, bool interactive);
    // A backdrop slider drag: begins by noting the style and pausing; ends with one undo step
    // back to that style, one rebuild and the style stored, when the style changed.
    void beginBackdropDrag();
    void endBackdropDrag();

    void undo();
    void redo();
    bool canUndo() const { return !undoStack_.isEmpty(); }
    bool canRedo() const { return !redoStack_.isEmpty(); }
    int undoCount() const { return static_cast<int>(undoStack_.size()); }
    int redoCount() const { return static_cast<int>(redoStack_.size()); }
    // Records an undo step: `snapshot`, or the current state. A step equal to the last one is
    // not recorded again.
    void pushUndo(std::optional<Snapshot> snapshot = std::nullopt);

    // Playback.

    PreviewPlayer& player() const { return *player_; }
    // The timeline position in seconds; it follows the player.
    double playhead() const { return playhead_; }
    bool isPlaying() const { return isPlaying_; }
    // Builds a new item for the player off the main thread and installs it, then seeks to
    // `seekTo` when given. An empty timeline clears the item and puts the playhead at 0. A
    // build overtaken by a later one is dropped; a failed one leaves the old item and says why.
    void rebuildComposition(std::optional<media::MediaTime> seekTo);
    // Rebuilds and lands at the playhead, or at the timeline's end when it became shorter.
    void rebuildKeepingPlayhead();
    // Pauses when playing; else plays, from the start when at the last frame or after it.
    void togglePlay();
    void pause();
    // Pauses and moves by whole frames, staying within the timeline.
    void stepFrame(int frames);
    void goToStart();
    void goToEnd();
    // Pauses and moves to `x` points from the timeline's start, snapping to a clip boundary
    // nearer than snapDistancePoints.
    void scrub(double x);

    // Points per second, kept within minZoom and maxZoom (a value that is not finite: minZoom).
    double timelineZoom() const { return timelineZoom_; }
    void setTimelineZoom(double pointsPerSecond);
    void zoomIn() { setTimelineZoom(timelineZoom_ * zoomStep); }
    void zoomOut() { setTimelineZoom(timelineZoom_ / zoomStep); }
    // Zooms so that the whole timeline fits `visibleWidth` points.
    void zoomToFit(double visibleWidth);

    // The length of a frame of the clip under the playhead: 1 / its source's frame rate, or
    // 1 / fallbackFrameRate.
    double frameDuration() const;
    // The upright picture size of a clip's source in whole pixels, or with `trimmed` the part
    // left inside a drawn-in background; none for an unknown clip or source.
    std::optional<QSizeF> sourceSize(const QUuid& clipID, bool trimmed) const;
    // Where a clip starts on the timeline; 0 for an id that names no clip.
    double compositionStart(const QUuid& clipID) const;

signals:
    void statusChanged();
    void selectionChanged();
    void backdropChanged();
    // The undo or redo history changed.
    void historyChanged();
    void playheadChanged();
    void playingChanged();
    void timelineZoomChanged();
    // isExporting, exportProgress or lastExportURL changed.
    void exportStateChanged();
    void exportSheetPresentedChanged();

private:
    void startExport(const ExportOptions& options, const QString& destination);
    void finishExport(const ExportOptions& options, const QList<TimelineClip>& clips, const BackdropStyle& backdrop,
                      const QString& destination, const std::expected<void, ExportFailure>& outcome);
    QString exportSourceURL() const;
    bool canExport() const;
    void loadFirstSource();
    void finishFirstLoad(std::expected<TimelineSource, TimelineLoadError> outcome);
    void insertClip(const TimelineSource& source, std::optional<int> index);
    void finishBuild(std::uint64_t generation, std::optional<media::MediaTime> seekTo,
                     std::expected<BuiltTimeline, CompositionBuildError> result);
    Snapshot current() const;
    void apply(const Snapshot& snapshot);
    void setClips(QList<TimelineClip> clips);
    // Logs the number of clips and the length of the newest build's timeline, when they
    // changed since the last line.
    void logTimeline();
    void setPlayhead(double seconds);
    void setPlaying(bool playing);
    void assignBackdrop(const BackdropStyle& style);
    void storeBackdrop() const;
    // A time on the player's timescale; zero for a time that is not finite.
    static media::MediaTime playerTime(double seconds);
    void seekExactly(double seconds);
    int indexOf(const QUuid& id) const;

    // An addition waiting for its load; answered once, at the latest when the model goes.
    struct PendingAdd {
        AddDone done;
    };
    QList<std::shared_ptr<PendingAdd>> pendingAdds_;

    std::optional<QString> sourcePath_;
    Loader loader_;
    Builder builder_;
    std::unique_ptr<PreviewPlayer> player_;
    std::shared_ptr<ThumbnailProvider> thumbnails_ = ThumbnailProvider::create();
    Clock* clock_ = nullptr;
    QPointer<QWidget> hostWindow_;
    double sourceDuration_ = 0.0;
    bool loadingFirst_ = false;
    QList<TimelineSource> sources_;
    QList<TimelineClip> clips_;
    std::optional<QUuid> selectedClipID_;
    double playhead_ = 0.0;
    double timelineZoom_ = defaultZoom;
    bool isPlaying_ = false;
    QString statusText_;
    bool isStatusError_ = false;
    ExportOptions exportOptions_;
    ExportServices exportServices_;
    bool isExporting_ = false;
    double exportProgress_ = 0.0;
    std::shared_ptr<ExportJob> exportTask_;
    std::optional<QString> lastExportURL_;
    bool isExportSheetPresented_ = false;
    BackdropStyle backdrop_;
    std::optional<BackdropStyle> backdropDragOrigin_;
    QList<Snapshot> undoStack_;
    QList<Snapshot> redoStack_;
    int timeObserver_ = 0;
    // Each build is numbered; only the newest one's result is installed.
    std::uint64_t buildGeneration_ = 0;
    // The timeline the newest build was asked for, and the last one logged.
    struct TimelineSummary {
        int clips = 0;
        double seconds = 0.0;
        friend bool operator==(const TimelineSummary&, const TimelineSummary&) = default;
    };
    TimelineSummary requestedTimeline_;
    std::optional<TimelineSummary> loggedTimeline_;
    int buildsInFlight_ = 0;
    std::stop_source buildStop_;
};

} // namespace vantrel
