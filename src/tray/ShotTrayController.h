#pragma once

#include "core/BackgroundWork.h"
#include "screenshots/StitchTrayPort.h"
#include "services/engine/Telemetry.h"
#include "tray/engine/TrayPersistence.h"

#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

namespace vantrel {

class ScreenshotLibraryModel;
class ShotTrayModel;
class ShotTrayWindow;
class StitchOutputs;
class TrayExportDialog;
class UserDefaults;

// The stitch tray's owner for the whole run: the tray's persistence, the one tray model
// saved through it, the outputs that hand its stitched image out, the screenshots library
// the tray's rail shows, and the "Stitch images" window, built on first use and discarded
// when it closes (the model, outputs and library stay, so the next window shows the same
// tray).
//
// At creation the stored tray is read on a background thread and applied to the model on
// the main thread; shots added before that stay after the restored ones. Saves wait until
// the restore is over; a flush() during it applies the stored document without waiting for
// the images: the stored shots not restored yet are saved as they were stored.
//
// While the window is open the tray holds the application's taskbar presence
// (ActivationPolicyGate, holder "tray"), and the library is rescanned whenever the window is
// activated or the application becomes active. Main thread only.
class ShotTrayController final : public QObject, public StitchTrayPort {
    Q_OBJECT
public:
    // Over `persistence` (none: the tray is neither restored nor saved) and `library`, which
    // must outlive the controller; without a library the controller makes its own over
    // `screenshotFolder`, asked at every scan. The export dialog and the quick save ask
    // `screenshotFolder` for the folder they start in. The window keeps its annotation tools'
    // style in `defaults`, which must outlive the controller.
    ShotTrayController(std::unique_ptr<TrayPersistence> persistence, std::function<QString()> screenshotFolder,
                       UserDefaults& defaults, ScreenshotLibraryModel* library = nullptr, QObject* parent = nullptr);
    // Waits for nothing: a restore still reading is asked to stop and left to end by itself.
    ~ShotTrayController() override;

    ShotTrayModel& model() const { return *model_; }
    // The clipboard copy, quick save and export of the tray's stitched image.
    StitchOutputs& outputs() const { return *outputs_; }
    ScreenshotLibraryModel& library() const override { return *library_; }
    TrayPersistence* persistence() const { return persistence_.get(); }
    // The open window; null while there is none.
    ShotTrayWindow* window() const;
    // The export's save panel.
    TrayExportDialog& exportDialog() const { return *exportDialog_; }
    // The start-up restore is still reading or not yet applied.
    bool isRestoring() const { return restoring_; }

    // Where the export's usage event goes (none: nowhere).
    void setEventLog(std::function<void(const QString& name, const TelemetryParams& params)> log);

    // Starts a rescan of the library, then builds the window (1140 × 720, centred) or brings
    // the open one to the front, and takes the "tray" holder.
    void present() override;
    // Closes the window, if open, and lets the "tray" holder go.
    void close();

    // Writes what is waiting to be saved, a render still pending included, or tries a failed
    // save once more, and returns when the write is over (at quit). During the start-up
    // restore it first ends the restore without waiting for the images still to be read: the
    // write keeps the stored shots, those not read yet as they were stored, and those added
    // meanwhile after them. Only the stored document is waited for, at most
    // BackgroundPool::quitWaitForOutsideWorkMs; without it the tray is not kept this run.
    void flush();
    // After a flush(): why the tray as it is now is not on disk (the last save failed, or the
    // tray holds shots it cannot keep this run), with the error and the folder; empty when
    // nothing would be lost.
    QString unsavedReason() const;
    // The user's own quit: flushes, then runs `quit` at once when nothing would be lost, or
    // asks first ("Quit anyway" / "Cancel") and runs it only on "Quit anyway". A question
    // already open is brought forward instead of asking twice.
    void confirmQuit(std::function<void()> quit);

    // StitchTrayPort
    void addImage(const QImage& image, const std::optional<QString>& sourcePath) override;
    int shotCount() const override;
    void watchShotCount(QObject* context, std::function<void(int)> changed) override;

signals:
    // The window was built or went away.
    void windowChanged();
    // The start-up restore was applied, or found nothing.
    void restoreFinished();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void restoreFromDisk();
    void applyRestore(TrayPersistence::Loaded loaded);
    void endRestoreForQuit();
    void refreshLibrarySoon();
    void observe(ShotTrayWindow* window);
    void removeObservers();
    void windowClosed();

    std::unique_ptr<TrayPersistence> persistence_;
    UserDefaults& defaults_;
    std::unique_ptr<ScreenshotLibraryModel> ownLibrary_;
    ScreenshotLibraryModel* library_ = nullptr;
    std::unique_ptr<TrayExportDialog> exportDialog_;
    // Saves through the persistence: it goes before it.
    std::unique_ptr<ShotTrayModel> model_;
    // Reports on the model: it goes before it.
    std::unique_ptr<StitchOutputs> outputs_;
    QPointer<ShotTrayWindow> window_;
    QPointer<QWidget> quitQuestion_;
    QList<QMetaObject::Connection> observers_;
    bool restoring_ = false;
    // The read of the stored tray, on a thread of the application's (it may outlive this
    // object), and how far it has come.
    BackgroundTask restore_;
    std::shared_ptr<TrayPersistence::Reading> reading_;
};

} // namespace vantrel
