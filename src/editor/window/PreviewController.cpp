#include "editor/window/PreviewController.h"

#include "app/ActivationPolicyGate.h"
#include "app/widgets/WindowPresenter.h"
#include "editor/window/EditorRail.h"
#include "editor/PreviewModel.h"
#include "timeline/SourceIndex.h"
#include "export/geometry/ExportGeometry.h"
#include "editor/window/PreviewWindow.h"
#include "library/VideoLibraryModel.h"
#include "platform/FreedMemory.h"

#include <QEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMetaObject>
#include <QScreen>

#include <algorithm>

namespace vantrel {
namespace {

// Room the window keeps around the video: the rail beside it, the bars above and below it,
// and a margin on the screen.
constexpr double kRailWidth = 280;
constexpr double kBarsHeight = 168;
constexpr double kScreenMargin = 80;
constexpr double kLeastVideoSide = 200;

} // namespace

PreviewController::PreviewController(std::function<QString()> videoFolder, QObject* parent)
    : QObject(parent),
      ownLibrary_(std::make_unique<VideoLibraryModel>(std::move(videoFolder))),
      library_(ownLibrary_.get())
{
    followApplicationState();
}

PreviewController::PreviewController(VideoLibraryModel& library, QObject* parent) : QObject(parent), library_(&library)
{
    followApplicationState();
}

void PreviewController::followApplicationState()
{
    // While a window is open, coming back to the application rescans the folder.
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive && window_)
            refreshLibraryLater();
    });
}

PreviewController::~PreviewController()
{
    if (window_) {
        window_->onClose = nullptr;
        delete window_.data();
        ActivationPolicyGate::release(ActivationHolder::videoEditor);
    }
    // A window closed just before may still wait for its deletion; at the end of the run no
    // event loop turns again, so it goes now, with its model and that model's pending loads.
    for (const QPointer<PreviewWindow>& window : std::as_const(closing_)) {
        if (window)
            disconnect(window, nullptr, this, nullptr);
        delete window.data();
    }
}

void PreviewController::dispose(PreviewWindow* window)
{
    // Loads the closed window's model still finishes concern no window any more.
    disconnect(&window->model().document(), nullptr, this, nullptr);
    window->removeEventFilter(this);
    connect(window, &QObject::destroyed, this, &PreviewController::releaseFreedMemorySoon);
    window->deleteLater();
    closing_.removeAll(nullptr);
    closing_.append(window);
}

void PreviewController::releaseFreedMemorySoon()
{
    // Buffers the closed editor's threads still hold (a player thread ending, a still being
    // read) go within the settling time. An editor open by then keeps the memory it uses.
    releaseTimer_ = clock_->schedule(FreedMemory::settleSec, this, [this] {
        if (!window_)
            FreedMemory::release();
    });
}

PreviewWindow* PreviewController::window() const
{
    return window_;
}

PreviewModel* PreviewController::model() const
{
    return model_;
}

void PreviewController::refreshLibrary()
{
    library_->refresh();
    emit libraryRefreshRequested();
}

void PreviewController::presentRecording(const QString& path)
{
    refreshLibrary();
    if (window_ && model_) {
        library_->noteRecording(path);
        //: Video editor status line when a recording was saved while the editor is open; %1 is its file name
        model_->setStatus(tr("New recording in Library: %1").arg(QFileInfo(path).fileName()), false);
        bringForward();
        return;
    }
    openWindow(path);
}

void PreviewController::edit(const QString& path)
{
    refreshLibrary();
    if (window_ && model_) {
        bringForward();
        // A failure is the model's to report; the timeline stays as it was.
        model_->document().addSource(path, std::nullopt, {});
        return;
    }
    openWindow(path);
}

void PreviewController::openLibrary()
{
    refreshLibrary();
    if (window_) {
        bringForward();
        return;
    }
    openWindow(std::nullopt);
}

void PreviewController::endRecording(const std::optional<QString>& discardedPath)
{
    library_->suppress(std::nullopt);
    if (discardedPath)
        library_->forget(*discardedPath);
}

void PreviewController::close()
{
    model_ = nullptr;
    if (!window_)
        return;
    PreviewWindow* window = window_;
    window_ = nullptr;
    // Closing it here must not run the close button's road as well.
    window->onClose = nullptr;
    window->close();
    dispose(window);
    ActivationPolicyGate::release(ActivationHolder::videoEditor);
}

void PreviewController::windowClosing()
{
    model_ = nullptr;
    if (window_) {
        dispose(window_);
        window_ = nullptr;
    }
    ActivationPolicyGate::release(ActivationHolder::videoEditor);
}

void PreviewController::openWindow(const std::optional<QString>& firstSource)
{
    close();

    PreviewModel::Engine engine;
    engine.exports = exportServices_;
    engine.store = store_;
    auto model = std::make_unique<PreviewModel>(firstSource, std::move(engine));
    PreviewModel* modelPtr = model.get();
    auto* window = new PreviewWindow(std::move(model), *library_);
    window->setWindowTitle(modelPtr->document().windowTitle());
    didFitToVideo_ = false;
    window->onClose = [self = QPointer<PreviewController>(this)] {
        if (self)
            self->windowClosing();
        else
            ActivationPolicyGate::release(ActivationHolder::videoEditor);
    };
    window->installEventFilter(this);
    // Each change is seen once it is complete: the title and the first fit follow later.
    connect(&modelPtr->document(), &TimelineDocument::timelineChanged, this,
            [this] { QMetaObject::invokeMethod(this, &PreviewController::timelineChanged, Qt::QueuedConnection); });

    window_ = window;
    model_ = modelPtr;
    ActivationPolicyGate::acquire(ActivationHolder::videoEditor);
    WindowPresenter::present(*window, WindowPresenter::Placement::centredOnItsScreen);
}

void PreviewController::bringForward()
{
    ActivationPolicyGate::acquire(ActivationHolder::videoEditor);
    if (!window_)
        return;
    WindowPresenter::present(*window_);
}

void PreviewController::timelineChanged()
{
    if (!window_ || !model_)
        return;
    window_->setWindowTitle(model_->document().windowTitle());
    fitToVideo(ExportGeometry::canvasSize(model_->document().clips(), SourceIndex(model_->document().sources())));
}

void PreviewController::fitToVideo(QSizeF canvas)
{
    // Not a number is not above 0 either.
    if (didFitToVideo_ || !(canvas.width() > 0) || !(canvas.height() > 0))
        return;
    didFitToVideo_ = true;
    QScreen* screen = window_->screen() ? window_->screen() : QGuiApplication::primaryScreen();
    std::optional<QSizeF> area;
    if (screen)
        area = QSizeF(screen->availableGeometry().size());
    window_->resize(contentSize(canvas, area).toSize());
    WindowPresenter::centre(*window_, screen);
}

QSizeF PreviewController::contentSize(QSizeF canvas, std::optional<QSizeF> screen)
{
    double scale = 1.0;
    if (screen) {
        const double availableWidth = std::max(kLeastVideoSide, screen->width() - kScreenMargin - kRailWidth);
        const double availableHeight = std::max(kLeastVideoSide, screen->height() - kScreenMargin - kBarsHeight);
        scale = std::min({availableWidth / canvas.width(), availableHeight / canvas.height(), 1.0});
    }
    return {std::max<double>(PreviewWindow::kMinimumWidth, canvas.width() * scale + kRailWidth),
            std::max<double>(PreviewWindow::kMinimumHeight, canvas.height() * scale + kBarsHeight)};
}

void PreviewController::refreshLibraryLater()
{
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (window_)
                refreshLibrary();
        },
        Qt::QueuedConnection);
}

bool PreviewController::eventFilter(QObject* watched, QEvent* event)
{
    // The window came to the front: rescan, once the activation is over. The type first: the
    // pointer is not to be read while the window is being destroyed (its children leave then).
    if (event->type() == QEvent::WindowActivate && watched == window_)
        refreshLibraryLater();
    return QObject::eventFilter(watched, event);
}

} // namespace vantrel

#include "moc_PreviewController.cpp"
