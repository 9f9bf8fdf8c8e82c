/*
 * Takes the timeline from the export sheet to a finished file, one run at a time. exportTimeline()
 * with options stores them and asks for a destination, startExport() hands the document's present
 * state to the job runner, and finishExport() sorts the outcome into saved, cancelled or failed
 * and reports it as status, telemetry and log line. isExporting_ is true from the start of a run
 * until its outcome has been reported, and keeps a second run from starting. The callbacks hold a
 * QPointer, so an answer or result that arrives after the controller is gone is dropped.
 */
#include "editor/ExportController.h"

#include "app/AppPreferences.h"
#include "editor/TimelineDocument.h"
#include "editor/engine/EditorLogLines.h"
#include "editor/log/EditorLog.h"
#include "platform/FileManager.h"
#include "timeline/TimelineRanges.h"

#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPointer>

#include <utility>

namespace vantrel {

// exportOptions_ is initialised from defaults_, so the class must declare defaults_ first.
ExportController::ExportController(const TimelineDocument& document, ExportDefaults defaults, Services services,
                                   QObject* parent)
    : QObject(parent),
      document_(document),
      defaults_(defaults),
      services_(std::move(services)),
      exportOptions_(defaults_.options())
{
    // Services left unset are filled in here, so later code calls them without a check;
    // videoFolder is the exception, tested where it is used.
    if (!services_.telemetry)
        services_.telemetry = [](const QString&, const TelemetryParams&) {};
    if (!services_.reveal)
        services_.reveal = [](const QString& path) { FileManager::reveal(path); };
    if (!services_.jobs) {
        // ownJobs_ owns the runner made here, and services_.jobs only points to it; a runner
        // passed in is not deleted here.
        ownJobs_ = std::make_unique<ExportJobs>();
        services_.jobs = ownJobs_.get();
    }
}

ExportController::~ExportController()
{
    if (exportTask_)
        exportTask_->cancel();
}

// Clips whose lengths add up to zero count as nothing to export, just like an empty timeline.
bool ExportController::canExport() const
{
    const QList<TimelineClip>& clips = document_.clips();
    return !isExporting_ && !clips.isEmpty() && Timeline::totalDuration(clips) > 0;
}

void ExportController::setExportSheetPresented(bool presented)
{
    if (isExportSheetPresented_ == presented)
        return;
    isExportSheetPresented_ = presented;
    emit exportSheetPresentedChanged();
}

// Only opens the sheet; the overload below does the export once options are chosen.
void ExportController::exportTimeline()
{
    if (canExport())
        setExportSheetPresented(true);
}

void ExportController::exportTimeline(const ExportOptions& options, const AskDestination& ask)
{
    if (!canExport())
        return;
    // The choices are stored before the destination is asked for: a cancelled dialog keeps them.
    exportOptions_ = options;
    defaults_.store(exportOptions_);
    emit pauseRequested();
    // The answer may come after this object is gone, hence the guarded pointer, and the options
    // are copied because the caller's reference may have ended by then.
    QPointer<ExportController> self(this);
    ask(exportSourceURL(), options, [self, options](std::optional<QString> destination) {
        if (self && destination)
            self->startExport(options, *destination);
    });
}

// Tries the first clip's source, then the document's own path, then video.mov in the video folder.
// A first clip whose source is not found falls through to the second.
QString ExportController::exportSourceURL() const
{
    const QList<TimelineClip>& clips = document_.clips();
    if (!clips.isEmpty()) {
        if (const TimelineSource* first = document_.source(clips.first().sourceID))
            return first->path;
    }
    if (document_.sourcePath())
        return *document_.sourcePath();
    const QString folder = services_.videoFolder ? services_.videoFolder() : AppPreferences::defaultVideoDirectory();
    return QDir(folder).filePath(QStringLiteral("video.mov"));
}

void ExportController::startExport(const ExportOptions& options, const QString& destination)
{
    // The guard again: the save dialog was open for a while.
    if (isExporting_)
        return;
    // Set before the runner starts, since the progress callback drops whatever arrives while this
    // is false.
    isExporting_ = true;
    exportProgress_ = 0.0;
    // From here until a run succeeds there is no path to copy, so a failed or cancelled run does
    // not leave the previous file's path behind.
    lastExportURL_.reset();
    emit exportStateChanged();
    emit statusReported(tr("Exporting %1…").arg(title(options.format)), false);

    VideoExporter::Request request{document_.sources(), document_.clips(), options, document_.backdrop(), destination};
    QPointer<ExportController> self(this);
    // The finish callback must come after start() has returned: finishExport() reads exportTask_
    // to detect a cancel and then resets it, and a handle assigned after that would stay. The
    // clips and backdrop are captured now, so the telemetry describes what was exported even if
    // the document is edited during the run.
    exportTask_ = services_.jobs->start(
        request,
        [self](double fraction) {
            // Progress that arrives after the finish would otherwise pull the value back from 1.0.
            if (!self || !self->isExporting_)
                return;
            self->exportProgress_ = fraction;
            emit self->exportStateChanged();
        },
        [self, options, clips = document_.clips(), backdrop = document_.backdrop(),
         destination](const std::expected<void, ExportFailure>& outcome) {
            if (self)
                self->finishExport(options, clips, backdrop, destination, outcome);
        });
}

void ExportController::finishExport(const ExportOptions& options, const QList<TimelineClip>& clips,
                                    const BackdropStyle& backdrop, const QString& destination,
                                    const std::expected<void, ExportFailure>& outcome)
{
    // A run that failed after a cancel counts as cancelled, whatever it failed with. One whose
    // file is already complete and in place counts as done: the file is kept.
    const bool cancelled = !outcome && ((exportTask_ && exportTask_->isCancelled()) || outcome.error().isCancelled());
    // The three outcomes share these parameters; a failure adds error_type to them.
    TelemetryParams params = exportParams(options, clips, backdrop);
    const QString name = QFileInfo(destination).fileName();
    if (outcome) {
        // The last progress call may have stopped short of 1.0.
        exportProgress_ = 1.0;
        lastExportURL_ = destination;
        emit statusReported(tr("Saved: %1").arg(name), false);
        services_.telemetry(QStringLiteral("export_finished"), params);
        qCInfo(lcEditor, EditorLogLines::exportFinished, qUtf8Printable(destination));
        services_.reveal(destination);
    } else if (cancelled) {
        // The run never replaces the destination before it succeeds, so nothing is removed.
        emit statusReported(tr("Export cancelled."), false);
        services_.telemetry(QStringLiteral("export_cancelled"), params);
        qCInfo(lcEditor, EditorLogLines::exportCancelled, qUtf8Printable(name));
    } else {
        const QString description = outcome.error().errorDescription();
        emit statusReported(tr("Export failed: %1").arg(description), true);
        params[QStringLiteral("error_type")] = QString::fromLatin1(outcome.error().typeName().data(),
                                                                   qsizetype(outcome.error().typeName().size()));
        services_.telemetry(QStringLiteral("export_failed"), params);
        qCCritical(lcEditor, EditorLogLines::exportFailed, qUtf8Printable(description));
    }
    // Cleared only after the status, telemetry and reveal calls, so code they run cannot start
    // another export in the middle of this one. The task goes before the signal, so its listeners
    // see the finished state and canExport() can be true again.
    isExporting_ = false;
    exportTask_.reset();
    emit exportStateChanged();
}

void ExportController::copyLastExportPath()
{
    if (!lastExportURL_)
        return;
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(*lastExportURL_);
    emit statusReported(tr("Path copied: %1").arg(QFileInfo(*lastExportURL_).fileName()), false);
}

// Sends choices and counts, not paths or file names. A disabled backdrop is sent as "off" whatever
// preset it still holds; an enabled one is sent as its preset's raw value.
TelemetryParams ExportController::exportParams(const ExportOptions& options, const QList<TimelineClip>& clips,
                                               const BackdropStyle& backdrop)
{
    return {
        {QStringLiteral("export_format"), rawValue(options.format)},
        {QStringLiteral("resolution"), rawValue(options.resolution)},
        {QStringLiteral("aspect"), rawValue(options.aspect)},
        {QStringLiteral("audio"), options.dropsAudio() ? QStringLiteral("mute") : QStringLiteral("keep")},
        {QStringLiteral("clip_count"), qint64(clips.size())},
        {QStringLiteral("source_count"), qint64(Timeline::distinctSourceIDs(clips).size())},
        {QStringLiteral("backdrop"), backdrop.enabled ? rawValue(backdrop.preset) : QStringLiteral("off")},
    };
}

} // namespace vantrel

#include "moc_ExportController.cpp"
