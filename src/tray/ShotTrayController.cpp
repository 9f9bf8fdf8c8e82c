#include "tray/ShotTrayController.h"

#include "app/ActivationPolicyGate.h"
#include "app/widgets/WindowPresenter.h"
#include "library/ScreenshotLibraryModel.h"
#include "core/ThreadNames.h"
#include "platform/Workspace.h"
#include "screenshots/log/ScreenshotLog.h"
#include "tray/ShotTrayModel.h"
#include "tray/ShotTrayWindow.h"
#include "tray/TrayExportDialog.h"
#include "tray/TrayOutputs.h"
#include "tray/engine/TrayPersistence.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>

namespace vantrel {

ShotTrayController::ShotTrayController(std::unique_ptr<TrayPersistence> persistence,
                                       std::function<QString()> screenshotFolder, UserDefaults& defaults,
                                       ScreenshotLibraryModel* library, QObject* parent)
    : QObject(parent),
      persistence_(std::move(persistence)),
      defaults_(defaults),
      library_(library),
      exportDialog_(std::make_unique<TrayExportDialog>(screenshotFolder))
{
    if (!library_) {
        ownLibrary_ = std::make_unique<ScreenshotLibraryModel>(screenshotFolder);
        library_ = ownLibrary_.get();
    }
    model_ = std::make_unique<ShotTrayModel>(persistence_.get());

    TrayOutputs hooks;
    hooks.screenshotFolder = std::move(screenshotFolder);
    hooks.panel = exportDialog_.get();
    hooks.reveal = [](const QUrl& file) { Workspace::system().reveal(file.toLocalFile()); };
    outputs_ = std::make_unique<StitchOutputs>(*model_, std::move(hooks));

    restoreFromDisk();
}

ShotTrayController::~ShotTrayController()
{
    // The window shows the model and the library: it goes first.
    if (window_) {
        removeObservers();
        delete window_.data();
        ActivationPolicyGate::release(ActivationHolder::tray);
    }
    // A quit question still open has nothing left to answer for.
    delete quitQuestion_.data();
    // A read still under way is not waited for: it holds nothing of this object, is asked to
    // stop as this object goes, and its answer is dropped.
}

void ShotTrayController::restoreFromDisk()
{
    if (!persistence_)
        return;
    restoring_ = true;
    reading_ = std::make_shared<TrayPersistence::Reading>();
    // A read that hangs (a stalled mount) holds its thread, not the quit: the quit waits for
    // it as for other work outside the program, then leaves it to the process's exit.
    BackgroundPool& restorer = BackgroundPool::application(ThreadNames::trayRestore, 1,
                                                           BackgroundPool::quitWaitForOutsideWorkMs);
    restore_ = restorer.runThenCallback(
        [directory = persistence_->directory(), before = persistence_->beforeImagesForTesting(),
         reading = reading_](std::stop_token stop) {
            // Start-up reading gives way to what the user is doing.
            QThread::currentThread()->setPriority(QThread::LowPriority);
            return TrayPersistence::read(directory, std::move(stop), reading.get(), before);
        },
        this, [this](TrayPersistence::Loaded loaded) { applyRestore(std::move(loaded)); });
}

void ShotTrayController::applyRestore(TrayPersistence::Loaded loaded)
{
    if (const std::optional<TrayState> state = persistence_->take(std::move(loaded)))
        model_->restore(*state);
    restoring_ = false;
    reading_.reset();
    persistence_->restoreFinished();
    emit restoreFinished();
}

void ShotTrayController::endRestoreForQuit()
{
    // A read that has ended: its answer is queued to this object, taken now.
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    if (!restoring_)
        return;
    // Still reading: no more images are read, and the stored records not restored are kept
    // as they are, before the shots added meanwhile. Only the document is waited for, as long
    // as other work outside the program is at quit.
    restore_.cancel();
    const std::chrono::milliseconds wait(BackgroundPool::quitWaitForOutsideWorkMs);
    std::optional<TrayPersistence::Loaded> stored = reading_->documentOnly(wait);
    if (!stored) {
        qCWarning(ScreenshotLog::logger()).noquote()
            << "tray: quitting while tray.json is still being read, so the tray is not kept this run";
        stored.emplace();
        //: Why the stitch tray is not kept: its stored document did not come within the quit's wait
        stored->unopenedReason = tr("not read within %1 s").arg(wait.count() / 1000);
    } else {
        qCInfo(ScreenshotLog::logger()).noquote()
            << "tray: quitting during the restore: the stored shots not read yet are kept as they are";
    }
    applyRestore(std::move(*stored));
}

void ShotTrayController::setEventLog(std::function<void(const QString& name, const TelemetryParams& params)> log)
{
    TrayOutputs hooks = outputs_->hooks();
    hooks.logEvent = std::move(log);
    outputs_->setHooks(std::move(hooks));
}

ShotTrayWindow* ShotTrayController::window() const
{
    return window_;
}

void ShotTrayController::refreshLibrarySoon()
{
    // After the current work on the main thread, and only while the library lives.
    QMetaObject::invokeMethod(
        library_, [library = library_] { library->refresh(); }, Qt::QueuedConnection);
}

void ShotTrayController::present()
{
    refreshLibrarySoon();

    // The control panel is a popup under the tray icon; it gives way to the tray.
    if (QWidget* popup = QApplication::activePopupWidget(); popup && popup != window_)
        popup->close();

    const bool firstTime = !window_;
    if (firstTime) {
        // The view's Close: the controller's own close path, while the controller lives.
        auto* window = new ShotTrayWindow(*library_, *model_, *outputs_, defaults_, [self = QPointer(this)] {
            if (self)
                self->close();
        });
        window->setAttribute(Qt::WA_DeleteOnClose);
        connect(window, &ShotTrayWindow::closed, this, &ShotTrayController::windowClosed);
        window_ = window;
        observe(window);
    }
    ActivationPolicyGate::acquire(ActivationHolder::tray);
    WindowPresenter::present(*window_, firstTime ? WindowPresenter::Placement::centredOnItsScreen
                                                 : WindowPresenter::Placement::asIs);
    if (firstTime)
        emit windowChanged();
}

void ShotTrayController::close()
{
    removeObservers();
    if (window_)
        window_->close(); // its own close path runs too
    window_ = nullptr;
    ActivationPolicyGate::release(ActivationHolder::tray);
}

void ShotTrayController::flush()
{
    // A quit during the start-up restore: the stored document is applied first, so the save
    // below keeps the stored shots and the ones added meanwhile.
    if (restoring_)
        endRestoreForQuit();
    if (model_->renderPending())
        model_->renderNow();
    if (persistence_)
        persistence_->flush();
}

QString ShotTrayController::unsavedReason() const
{
    if (!persistence_)
        return {};
    const bool lost = persistence_->notKeptReason() ? !model_->shots().isEmpty() : !persistence_->saveError().isEmpty();
    return lost ? model_->saveProblem() : QString();
}

void ShotTrayController::confirmQuit(std::function<void()> quit)
{
    flush();
    const QString reason = unsavedReason();
    if (reason.isEmpty()) {
        quit();
        return;
    }
    if (quitQuestion_) {
        quitQuestion_->raise();
        quitQuestion_->activateWindow();
        return;
    }
    //: Title of the question asked at quit while the stitch tray is not saved
    const QString title = tr("Quit Vantrel");
    //: Question asked at quit while the stitch tray is not saved; the reason follows it
    const QString text = tr("The stitch tray’s latest state is not saved. Quit anyway?");
    auto* question = new QMessageBox(QMessageBox::Warning, title, text, QMessageBox::NoButton);
    question->setObjectName(QStringLiteral("trayQuitQuestion"));
    question->setAttribute(Qt::WA_DeleteOnClose);
    question->setInformativeText(reason);
    //: Button of the quit question: quits although the stitch tray is not saved
    QPushButton* quitAnyway = question->addButton(tr("Quit anyway"), QMessageBox::DestructiveRole);
    quitAnyway->setObjectName(QStringLiteral("quitAnywayButton"));
    QPushButton* cancel = question->addButton(QMessageBox::Cancel);
    question->setDefaultButton(cancel);
    question->setEscapeButton(cancel);
    connect(question, &QMessageBox::finished, this, [question, quitAnyway, quit = std::move(quit)] {
        if (question->clickedButton() == quitAnyway)
            quit();
    });
    quitQuestion_ = question;
    question->open();
}

void ShotTrayController::addImage(const QImage& image, const std::optional<QString>& sourcePath)
{
    // One past the cap is refused, and the window shown next says so; the newest shot is
    // selected all the same.
    if (!model_->addAndSelect(ShotSource{image, sourcePath}) && !model_->shots().isEmpty())
        model_->setSelection(model_->shots().constLast().id);
}

int ShotTrayController::shotCount() const
{
    return static_cast<int>(model_->shots().size());
}

void ShotTrayController::watchShotCount(QObject* context, std::function<void(int)> changed)
{
    connect(model_.get(), &ShotTrayModel::shotsChanged, context,
            [model = model_.get(), changed = std::move(changed)] { changed(static_cast<int>(model->shots().size())); });
}

void ShotTrayController::observe(ShotTrayWindow* window)
{
    window->installEventFilter(this);
    observers_.append(
        connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive && window_)
                refreshLibrarySoon();
        }));
}

void ShotTrayController::removeObservers()
{
    if (window_)
        window_->removeEventFilter(this);
    for (const QMetaObject::Connection& connection : observers_)
        disconnect(connection);
    observers_.clear();
}

bool ShotTrayController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == window_ && event->type() == QEvent::WindowActivate)
        refreshLibrarySoon();
    return QObject::eventFilter(watched, event);
}

void ShotTrayController::windowClosed()
{
    removeObservers();
    // WA_DeleteOnClose discards the window after this.
    window_ = nullptr;
    ActivationPolicyGate::release(ActivationHolder::tray);
    emit windowChanged();
}

} // namespace vantrel

#include "moc_ShotTrayController.cpp"
