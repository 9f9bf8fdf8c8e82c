#pragma once

#include "editor/timeline/TimelineClip.h"
#include "editor/timeline/TimelineLoadError.h"
#include "editor/timeline/TimelineSource.h"
#include "library/LibraryHosts.h"
#include "platform/Clock.h"

#include <QList>
#include <QString>

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

namespace vantrel {

// The state of one video-editor window: the movies loaded into it, the timeline of clips cut
// from them, and the one-line status. The window's owner makes one per window and drops it
// with the window. Loading runs on a worker; its result comes back to the main thread as a
// continuation. Main thread only.
//
// Every change of the sources or the clips emits timelineChanged() (the window title follows
// it); every status change emits statusChanged().
class PreviewModel final : public TimelineHost {
    Q_OBJECT
    Q_PROPERTY(QString windowTitle READ windowTitle NOTIFY timelineChanged)
    Q_PROPERTY(QString statusText READ statusText NOTIFY statusChanged)
    Q_PROPERTY(bool isStatusError READ isStatusError NOTIFY statusChanged)

public:
    // The most distinct sources the clips may use.
    static constexpr int maxSources = 20;
    // The limit on loading a movie added to the timeline, in seconds.
    static constexpr double addTimeLimitSec = 5.0;

    // Reads one movie; TimelineSource::load in the application.
    using Loader = std::function<std::expected<TimelineSource, TimelineLoadError>(const QString&, std::stop_token)>;

    // Starts loading `sourcePath` as the first clip, or makes an empty editor.
    explicit PreviewModel(std::optional<QString> sourcePath, QObject* parent = nullptr);
    // For tests: their own loader and the clock of the time limit.
    PreviewModel(std::optional<QString> sourcePath, Loader loader, Clock& clock, QObject* parent = nullptr);
    ~PreviewModel() override;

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
    // A load still running when the model goes is answered as nothing added.
    void addSource(const QString& path, std::optional<int> index, AddDone done) override;

    // "Video editor" with no source in use, else "Editing — " and the first source's file
    // name, with " +" and the number of further sources in use.
    QString windowTitle() const;

    const QString& statusText() const { return statusText_; }
    bool isStatusError() const { return isStatusError_; }
    // Replaces the status line; it stays until the next one.
    void setStatus(const QString& text, bool isError);

signals:
    void statusChanged();

private:
    void loadFirstSource();
    void finishFirstLoad(std::expected<TimelineSource, TimelineLoadError> outcome);
    void insertClip(const TimelineSource& source, std::optional<int> index);

    // An addition waiting for its load; answered once, at the latest when the model goes.
    struct PendingAdd {
        AddDone done;
    };
    QList<std::shared_ptr<PendingAdd>> pendingAdds_;

    std::optional<QString> sourcePath_;
    Loader loader_;
    Clock& clock_;
    double sourceDuration_ = 0.0;
    bool loadingFirst_ = false;
    QList<TimelineSource> sources_;
    QList<TimelineClip> clips_;
    QString statusText_;
    bool isStatusError_ = false;
};

} // namespace vantrel
