#pragma once

#include "export/BackdropStyle.h"
#include "export/ExportDefaults.h"
#include "export/ExportOptions.h"
#include "export/engine/ExportJobs.h"
#include "services/engine/TelemetryEvent.h"
#include "timeline/TimelineClip.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace vantrel {

class TimelineDocument;

// The export of one editor window's timeline: whether the export sheet is asked for, the
// choices of the last export, the run with its progress, and what the run leaves (the status
// line, the usage event, the written file shown in the file viewer). It opens no window: the
// window presents the sheet while isExportSheetPresented() holds, and the destination dialog
// when exportTimeline(options, ask) asks for it, and hands the answer back. Main thread only.
class ExportController final : public QObject {
    Q_OBJECT

public:
    // What the export talks to.
    struct Services {
        // Usage events; none: not reported.
        std::function<void(const QString& name, const TelemetryParams& params)> telemetry;
        // Shows the written file in the file viewer; none: FileManager::reveal.
        std::function<void(const QString& path)> reveal;
        // The application's running exports; none: a registry of this controller's own.
        ExportJobs* jobs = nullptr;
        // The folder the destination dialog starts in when the timeline has no file of its
        // own (the application passes the preferences' videos folder); none: the default
        // videos folder.
        std::function<QString()> videoFolder;
    };

    // The chosen file, or none when the user cancelled.
    using DestinationAnswer = std::function<void(std::optional<QString> destination)>;
    // Asks where an export of the timeline named after `sourcePath` goes with `options`, and
    // answers once, unless the window closes first.
    using AskDestination =
        std::function<void(const QString& sourcePath, const ExportOptions& options, DestinationAnswer answer)>;

    // Exports `document`, which outlives it. The choices start as those `defaults` holds now.
    ExportController(const TimelineDocument& document, ExportDefaults defaults, Services services,
                     QObject* parent = nullptr);
    // A running export is cancelled: it stops at its next frame and removes its partial file;
    // its end reaches nobody.
    ~ExportController() override;

    // The export choices of the last export, else the stored ones, sanitized.
    const ExportOptions& exportOptions() const { return exportOptions_; }
    bool isExporting() const { return isExporting_; }
    // The running export's fraction written; after it, the last one it reported.
    double exportProgress() const { return exportProgress_; }
    // The running export; none when idle.
    const std::shared_ptr<ExportJob>& exportTask() const { return exportTask_; }
    // The file the last successful export wrote; cleared when an export starts.
    const std::optional<QString>& lastExportURL() const { return lastExportURL_; }
    bool isExportSheetPresented() const { return isExportSheetPresented_; }
    void setExportSheetPresented(bool presented);
    // Whether an export may start: none is running and the timeline has a length.
    bool canExport() const;

    // Asks for the export sheet, unless an export runs or the timeline has no length.
    void exportTimeline();
    // The sheet's choices, with the same guards: stores them under "export.options", asks for
    // a still picture, then asks `ask` for the file and exports to it when one comes back.
    void exportTimeline(const ExportOptions& options, const AskDestination& ask);
    // The path the destination dialog is named after: the first clip's file, else the file
    // the window was opened for, else "video.mov" in the videos folder (Services::videoFolder).
    QString exportSourceURL() const;
    // Puts the last exported file's path on the clipboard.
    void copyLastExportPath();
    // The parameters of an export's usage event.
    static TelemetryParams exportParams(const ExportOptions& options, const QList<TimelineClip>& clips,
                                        const BackdropStyle& backdrop);

signals:
    // isExporting, exportProgress or lastExportURL changed.
    void exportStateChanged();
    void exportSheetPresentedChanged();
    // The player is to pause: the destination is about to be asked for.
    void pauseRequested();
    // A line for the window's status.
    void statusReported(const QString& text, bool isError);

private:
    void startExport(const ExportOptions& options, const QString& destination);
    void finishExport(const ExportOptions& options, const QList<TimelineClip>& clips, const BackdropStyle& backdrop,
                      const QString& destination, const std::expected<void, ExportFailure>& outcome);

    const TimelineDocument& document_;
    ExportDefaults defaults_;
    Services services_;
    std::unique_ptr<ExportJobs> ownJobs_;
    ExportOptions exportOptions_;
    bool isExporting_ = false;
    double exportProgress_ = 0.0;
    std::shared_ptr<ExportJob> exportTask_;
    std::optional<QString> lastExportURL_;
    bool isExportSheetPresented_ = false;
};

} // namespace vantrel
