#pragma once

#include "editor/ExportController.h"
#include "editor/PreviewPlayback.h"
#include "editor/TimelineDocument.h"
#include "editor/engine/ThumbnailProvider.h"
#include "export/ExportDefaults.h"
#include "platform/Clock.h"

#include <QObject>
#include <QString>

#include <memory>
#include <optional>

namespace vantrel {

// One video-editor window's state, made by the window's owner for each window and dropped
// with it: the timeline document (clips, sources, selection, backdrop, undo history), its
// playback, its export, the stills of its clips and the one-line status they all report to.
// It joins them: an edit the picture has to follow rebuilds the player's item, and a drag or
// an export's question pauses the player. Main thread only.
class PreviewModel final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString statusText READ statusText NOTIFY statusChanged)
    Q_PROPERTY(bool isStatusError READ isStatusError NOTIFY statusChanged)

public:
    using Loader = TimelineDocument::Loader;
    using Builder = PreviewPlayback::Builder;
    using ExportServices = ExportController::Services;

    // What a model runs on; an empty member takes the application's own.
    struct Engine {
        Loader loader;
        Builder builder;
        // None: the media layer's player, with sound (MediaPreviewPlayer).
        std::unique_ptr<PreviewPlayer> player;
        Clock* clock = nullptr;
        // The export's services; see ExportController::Services.
        ExportServices exports;
        // Where the backdrop and the export choices are kept; none: the standard user defaults.
        UserDefaults* store = nullptr;
    };

    // Starts loading `sourcePath` as the first clip, or makes an empty editor.
    explicit PreviewModel(std::optional<QString> sourcePath, QObject* parent = nullptr);
    // For tests: their own loader and the clock of the time limit.
    PreviewModel(std::optional<QString> sourcePath, Loader loader, Clock& clock, QObject* parent = nullptr);
    PreviewModel(std::optional<QString> sourcePath, Engine engine, QObject* parent = nullptr);
    ~PreviewModel() override;

    TimelineDocument& document() { return document_; }
    const TimelineDocument& document() const { return document_; }
    PreviewPlayback& playback() { return playback_; }
    const PreviewPlayback& playback() const { return playback_; }
    ExportController& exporter() { return exporter_; }
    const ExportController& exporter() const { return exporter_; }

    // The stills of the timeline's clips: one provider for the model's life, which reads in
    // flight may outlast.
    const std::shared_ptr<ThumbnailProvider>& thumbnails() const { return thumbnails_; }

    const QString& statusText() const { return statusText_; }
    bool isStatusError() const { return isStatusError_; }
    // Replaces the status line; it stays until the next one.
    void setStatus(const QString& text, bool isError);

signals:
    void statusChanged();

private:
    PreviewModel(Engine&& engine, std::optional<QString> sourcePath, QObject* parent);

    QString statusText_;
    bool isStatusError_ = false;
    std::shared_ptr<ThumbnailProvider> thumbnails_ = ThumbnailProvider::create();
    TimelineDocument document_;
    PreviewPlayback playback_;
    ExportController exporter_;
};

} // namespace vantrel
