/*
 * Turns local files dragged over the timeline into clips. An event filter on the content widget
 * feeds the drop callbacks: hovering publishes the slot under the pointer, leaving or dropping
 * clears it. A drop is answered at once and its files go to a DropRun, which later offers them to
 * the recordings library one by one, going on from each answer's callback. The run holds weak
 * pointers to the model, library and delegate, since each may be destroyed between two files.
 */
#include "editor/track/TimelineDropDelegate.h"

#include "editor/PreviewModel.h"
#include "library/MediaKind.h"
#include "library/VideoLibraryModel.h"

#include <QDateTime>
#include <QDir>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include <algorithm>
#include <memory>

namespace vantrel {

namespace {

// The rest of one drop: its files, handled one at a time, each after the one before has been
// put on the timeline or refused. It ends early when the editor or its library goes.
struct DropRun : std::enable_shared_from_this<DropRun> {
    QPointer<PreviewModel> model;
    QPointer<VideoLibraryModel> library;
    QPointer<TimelineDropDelegate> delegate;
    QStringList files;
    int index = 0;
    qsizetype next = 0;
    // The last refusal of this drop. Each movie put on the timeline after it says "Added …";
    // the refusal is said again once the drop is done, so that the user still reads it.
    QString refusal;

    void step()
    {
        // The run ends when the editor or library is gone or the files are used up; dropHandled is
        // emitted in each case while the delegate lives.
        if (!model || !library || next >= files.size()) {
            if (model && !refusal.isEmpty())
                model->setStatus(refusal, true);
            if (delegate)
                emit delegate->dropHandled();
            return;
        }
        const QString path = files[next++];
        if (!MediaKind::videos().isSupported(path)) {
            //: Timeline drop error
            refusal = TimelineDropDelegate::tr("Could not accept %1 — only MP4, MOV and M4V are supported.")
                          .arg(QFileInfo(path).fileName());
            model->setStatus(refusal, true);
            step();
            return;
        }
        const MediaLibraryEntry entry{path, QDateTime::currentDateTime(), 0};
        // The callback owns a share of the run, which keeps it alive until the library answers;
        // the next file starts only from there.
        library->append(entry, model->document(), index,
                        [self = shared_from_this(), path](const std::optional<QString>& refused) {
                            // The library's panel shows the refusal; the status line tells it
                            // too, as it does for a file of another kind.
                            if (refused) {
                                self->refusal = *refused;
                                if (self->model)
                                    self->model->setStatus(*refused, true);
                            }
                            // The folder is compared as plain text, which relies on localFiles
                            // having made the path absolute and clean. A refused file in that
                            // folder is noted too.
                            if (self->library && QFileInfo(path).absolutePath() == self->library->directory())
                                self->library->noteRecording(path);
                            self->step();
                        });
    }
};

} // namespace

TimelineDropDelegate::TimelineDropDelegate(PreviewModel& model, VideoLibraryModel& library, IndexChanged onIndexChanged,
                                           QObject* parent)
    : QObject(parent), model_(model), library_(library), onIndexChanged_(std::move(onIndexChanged))
{
}

TimelineDropDelegate::~TimelineDropDelegate()
{
    // The target may have been destroyed first; the QPointer is then null.
    if (target_)
        target_->removeEventFilter(this);
}

void TimelineDropDelegate::install(QWidget* target)
{
    // Installing again stops watching the former target, and a null target just uninstalls.
    if (target_)
        target_->removeEventFilter(this);
    target_ = target;
    if (!target)
        return;
    target->setAcceptDrops(true);
    target->installEventFilter(this);
}

QStringList TimelineDropDelegate::localFiles(const QMimeData& data)
{
    QStringList files;
    if (!data.hasUrls())
        return files;
    for (const QUrl& url : data.urls()) {
        // Remote URLs are skipped, so a mixed drop keeps its local files; duplicates stay in the
        // list.
        if (url.isLocalFile() && !url.toLocalFile().isEmpty())
            files << QDir::cleanPath(QFileInfo(url.toLocalFile()).absoluteFilePath());
    }
    return files;
}

bool TimelineDropDelegate::validateDrop(const QMimeData& data) const
{
    // A local file of an unsupported kind passes here; DropRun::step refuses it later, with a
    // message the user can read.
    return !localFiles(data).isEmpty();
}

int TimelineDropDelegate::index(double x) const
{
    const double zoom = model_.playback().timelineZoom();
    // A pointer left of the timeline counts as time 0. At 50 points per second, x = 120 is 2.4 s;
    // with clips of 2 s and 4 s, whose middles lie at 1 s and 4 s, that gives slot 1.
    const double t = (x > 0 ? x : 0.0) / zoom;
    return int(Timeline::insertionIndex(t, model_.document().clips()));
}

void TimelineDropDelegate::dropEntered(double x)
{
    setInsertionIndex(index(x));
}

void TimelineDropDelegate::dropUpdated(double x)
{
    setInsertionIndex(index(x));
}

void TimelineDropDelegate::dropExited()
{
    setInsertionIndex(std::nullopt);
}

bool TimelineDropDelegate::performDrop(const QMimeData& data, double x)
{
    // The slot is fixed at the moment of release, before the run is queued. The caret is cleared
    // before the files are looked at, so it also goes when the drop is refused.
    const int at = index(x);
    setInsertionIndex(std::nullopt);
    const QStringList files = localFiles(data);
    if (files.isEmpty())
        return false;
    auto run = std::make_shared<DropRun>();
    run->model = &model_;
    run->library = &library_;
    run->delegate = this;
    run->files = files;
    run->index = at;
    // The files are handled after the drop has been answered.
    QTimer::singleShot(0, &library_, [run] { run->step(); });
    return true;
}

void TimelineDropDelegate::setInsertionIndex(std::optional<int> index)
{
    // Drag moves arrive continually; listeners hear only of a change of slot. The new value is
    // stored first, so both the callback and the signal's receivers can read it from
    // insertionIndex().
    if (insertionIndex_ == index)
        return;
    insertionIndex_ = index;
    if (onIndexChanged_)
        onIndexChanged_(index);
    emit insertionIndexChanged(index);
}

bool TimelineDropDelegate::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != target_)
        return false;
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        // QDragEnterEvent derives from QDragMoveEvent, so one cast serves both cases. Returning
        // true keeps the event from the widget's own handlers.
        auto* drag = static_cast<QDragMoveEvent*>(event);
        if (!drag->mimeData() || !validateDrop(*drag->mimeData())) {
            drag->ignore();
            return true;
        }
        if (event->type() == QEvent::DragEnter)
            dropEntered(drag->position().x());
        else
            dropUpdated(drag->position().x());
        drag->setDropAction(Qt::CopyAction);
        drag->accept();
        return true;
    }
    case QEvent::DragLeave:
        dropExited();
        return true;
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        const bool taken = drop->mimeData() && performDrop(*drop->mimeData(), drop->position().x());
        if (taken) {
            drop->setDropAction(Qt::CopyAction);
            drop->accept();
        } else {
            drop->ignore();
        }
        return true;
    }
    default:
        return false;
    }
}

} // namespace vantrel

#include "moc_TimelineDropDelegate.cpp"
