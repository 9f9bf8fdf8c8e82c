/*
 * Hands the stitched image to the clipboard, a new file or a file chosen in a panel, and reports
 * the result on the model's status line. Each output renders the image from the model first and
 * stops if it is null. Outside effects go through the hooks, while whenComposed() holds back
 * actions until the model's rendered signal finds no compose running.
 */
#include "tray/TrayOutputs.h"

#include "screenshots/ImageExport.h"
#include "tray/ShotTrayModel.h"

#include <QPointer>

#include <utility>

namespace vantrel {

StitchOutputs::StitchOutputs(ShotTrayModel& model, TrayOutputs hooks, QObject* parent)
    : QObject(parent), model_(model), hooks_(std::move(hooks))
{
    // A pass that ends shows the newest image: a compose replaced meanwhile never ends one.
    connect(&model_, &ShotTrayModel::rendered, this, [this] {
        if (model_.composing())
            return;
        // The list is emptied before anything runs, so an action that calls whenComposed() again
        // adds to a fresh list and not to the one being walked.
        for (const std::function<void()>& take : std::exchange(waiting_, {}))
            take();
    });
}

StitchOutputs::~StitchOutputs() = default;

bool StitchOutputs::copyStitched()
{
    const QImage image = model_.renderAnnotated();
    if (image.isNull())
        return false;
    const bool copied = ImageExport::copyToPasteboard(image);
    model_.setStatusText(copied ? tr("Stitched image copied") : tr("Copy failed"));
    return copied;
}

std::optional<QUrl> StitchOutputs::quickSave(ImageFormat format)
{
    const QImage image = model_.renderAnnotated();
    if (image.isNull())
        return std::nullopt;
    // Without a folder hook an empty string is passed on. hooks_.now is called unchecked below, so
    // replacement hooks must keep it set.
    const QString folder = hooks_.screenshotFolder ? hooks_.screenshotFolder() : QString();
    // Named for the moment asked, before the encode, as every new screenshot file is.
    const auto saved = ImageExport::encodeAndSaveNew(image, format, 0.9, folder, QStringLiteral("stitch"),
                                                     hooks_.encoder, hooks_.now())
                           .url;
    if (!saved) {
        model_.setStatusText(tr("Save failed: %1").arg(saved.error().localizedDescription()));
        return std::nullopt;
    }
    model_.setStatusText(tr("Saved %1").arg(saved->fileName()));
    return *saved;
}

void StitchOutputs::exportWithPanel()
{
    // The image and the shot count are taken before the panel opens, so edits made while it is
    // open don't reach the exported file.
    const QImage image = model_.renderAnnotated();
    if (image.isNull() || !hooks_.panel)
        return;
    const auto shotCount = static_cast<qint64>(model_.shots().size());
    const QString proposed = ImageExport::makeName(ImageFormat::png, QStringLiteral("stitch"), hooks_.now());
    // The answer reports on the model while it lives; the outputs may be gone by then.
    hooks_.panel->ask(proposed, [model = QPointer(&model_), image, shotCount, logEvent = hooks_.logEvent,
                                 reveal = hooks_.reveal](std::optional<QString> path) {
        if (!path || path->isEmpty())
            return;
        const QUrl destination = QUrl::fromLocalFile(*path);
        const auto written = ImageExport::write(image, destination, 0.9);
        if (!written) {
            if (model)
                model->setStatusText(tr("Export failed: %1").arg(written.error().localizedDescription()));
            return;
        }
        // Logged and revealed only after a successful write; cancelling and failing both return
        // earlier.
        if (logEvent)
            logEvent(QStringLiteral("stitch_exported"), {{QStringLiteral("shot_count"), shotCount}});
        if (model)
            model->setStatusText(tr("Exported %1").arg(destination.fileName()));
        if (reveal)
            reveal(destination);
    });
}

void StitchOutputs::whenComposed(std::function<void()> take)
{
    // Waiting is only right during a compose: otherwise no rendered signal need follow, and the
    // action could be left hanging.
    if (model_.composing())
        waiting_.append(std::move(take));
    else
        take();
}

void StitchOutputs::reveal(const QUrl& file) const
{
    if (hooks_.reveal)
        hooks_.reveal(file);
}

} // namespace vantrel

#include "moc_TrayOutputs.cpp"
