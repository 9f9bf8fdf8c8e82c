/*
 * Keeps the list of recent screenshots, a dismiss timer for each, and the one window that shows
 * them. A change to the list emits itemsChanged, on which the stack rebuilds its cards at once;
 * only then does the controller measure the stack and place the window. Actions that need a file
 * go through ensureSaved(), which encodes and writes on the save thread and returns through
 * filed() on this one. A filing is tracked by id apart from the list, so it finishes even when its
 * card has been dismissed.
 */
#include "screenshots/CapturePreviewController.h"

#include "app/widgets/CaptureExclusion.h"
#include "app/widgets/FirstMouseHostingView.h"
#include "app/widgets/OverlayPanel.h"
#include "screenshots/CapturePreviewCard.h"
#include "screenshots/CapturePreviewStack.h"
#include "screenshots/ImageExport.h"
#include "screenshots/log/ScreenshotLog.h"
#include "platform/ScreenLookup.h"
#include "platform/Workspace.h"
#include "screenshots/ScreenshotLogLines.h"

#include <QApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QPointer>
#include <QScreen>
#include <QTimer>

namespace vantrel {

// Without a workspace the system one is used. Clock and workspace are kept by reference and must
// outlive the controller.
CapturePreviewController::CapturePreviewController(FolderProvider screenshotFolder, Clock& clock, Workspace* workspace,
                                                   QObject* parent)
    : QObject(parent),
      screenshotFolder_(std::move(screenshotFolder)),
      clock_(clock),
      workspace_(workspace ? *workspace : Workspace::system())
{
}

CapturePreviewController::~CapturePreviewController()
{
    dismissTimers_.clear();
}

// Returns a copy, so callers can go on using the entry after the list has changed, as edit() and
// annotate() do.
std::optional<CapturePreviewController::PreviewItem> CapturePreviewController::item(const QUuid& id) const
{
    for (const PreviewItem& entry : items_) {
        if (entry.id == id)
            return entry;
    }
    return std::nullopt;
}

// On the first call nobody hears itemsChanged, as the stack does not exist yet; ensurePanel()
// creates it and its constructor reads the list.
void CapturePreviewController::show(const QImage& image, const std::optional<QString>& savedURL)
{
    const PreviewItem entry{QUuid::createUuid(), image, savedURL};
    items_.prepend(entry);
    // With four cards listed, a new one makes five, and the last, oldest entry goes together with
    // its timer. A filing under way for it is left to finish.
    while (items_.size() > maxCards) {
        dismissTimers_.erase(items_.last().id);
        items_.removeLast();
    }
    emit itemsChanged();
    ensurePanel();
    scheduleDismiss(entry.id);
}

// Reached from the close button, the timer, edit() and annotate(). An id that is not listed
// removes nothing and emits nothing.
void CapturePreviewController::dismiss(const QUuid& id)
{
    dismissTimers_.erase(id);
    const auto removed = items_.removeIf([&](const PreviewItem& entry) { return entry.id == id; });
    if (removed > 0)
        emit itemsChanged();
    // The stack has already dropped the card in response to the signal, so its new size can be
    // measured here. The emptied window is hidden, not destroyed, and serves the next screenshot.
    if (!items_.isEmpty())
        layoutPanel();
    else if (panel_)
        CaptureExclusion::hide(panel_.get()); // also when a grab has it withdrawn
}

void CapturePreviewController::setHovering(bool hovering, const QUuid& id)
{
    if (hovering) {
        // Dropping the handle is what stops the timer. No remaining time is kept, so leaving the
        // card starts the full delay again.
        dismissTimers_.erase(id);
        return;
    }
    if (item(id))
        scheduleDismiss(id);
}

void CapturePreviewController::scheduleDismiss(const QUuid& id)
{
    // Assigning replaces the handle the card may already have, so a card has at most one timer.
    dismissTimers_[id] = clock_.schedule(autoDismissSec, this, [this, id] { dismiss(id); });
}

void CapturePreviewController::ensureSaved(const QUuid& id, std::function<void(const std::optional<QString>&)> then)
{
    const std::optional<PreviewItem> entry = item(id);
    if (!entry) {
        then(std::nullopt);
        return;
    }
    if (entry->savedURL) {
        then(entry->savedURL);
        return;
    }
    // Open followed quickly by Show must not write two files: the second request joins the first
    // one's waiting list.
    if (const auto running = saving_.find(id); running != saving_.end()) {
        running->second.push_back(std::move(then));
        return;
    }
    // Entered before the work starts, so that filed() finds the request and isSaving() is true
    // from here on.
    saving_[id].push_back(std::move(then));

    // The folder is asked for on this thread, and the work below gets copies of image, format,
    // quality, folder and encoder, so the save thread never touches the controller's members.
    const QString folder = screenshotFolder_();
    saver_.runThenCallback(
        [image = entry->image, format = defaultFormat, quality = defaultQuality, folder, encode = encoder] {
            return ImageExport::encodeAndSaveNew(image, format, quality, folder, QStringLiteral("screenshot"), encode)
                .url;
        },
        this,
        [this, id, image = entry->image](const std::expected<QUrl, ImageExportError>& saved) {
            filed(id, image, saved);
        });
}

void CapturePreviewController::filed(const QUuid& id, const QImage& image,
                                     const std::expected<QUrl, ImageExportError>& saved)
{
    // Taken out before anything is called: a callback that asks for the same card again then
    // starts afresh or gets the file at once, and does not alter the list being walked below.
    // After a failure the next request tries again.
    const auto waiting = saving_.extract(id);
    std::optional<QString> path;
    if (saved) {
        path = saved->toLocalFile();
        // Finds nothing when the card has gone; onSaved and the waiting callers are still told.
        for (PreviewItem& listed : items_) {
            if (listed.id == id)
                listed.savedURL = path;
        }
        emit itemsChanged();
        if (onSaved)
            onSaved(*path, image);
    } else {
        qCWarning(ScreenshotLog::logger()).noquote()
            << QString::fromUtf8(ScreenshotLogLines::cardSaveFailed).arg(saved.error().localizedDescription());
        if (onSaveFailed)
            onSaveFailed(saved.error());
    }
    if (waiting.empty())
        return;
    for (const auto& then : waiting.mapped())
        then(path);
}

// The card stays listed after opening. When there is no path nothing is opened, and filed() has
// reported any failure.
void CapturePreviewController::open(const QUuid& id)
{
    ensureSaved(id, [this](const std::optional<QString>& path) {
        if (path)
            workspace_.open(*path);
    });
}

void CapturePreviewController::revealInFileManager(const QUuid& id)
{
    ensureSaved(id, [this](const std::optional<QString>& path) {
        if (path)
            workspace_.reveal(*path);
    });
}

// False when the card is not listed or the clipboard did not take the image. The clipboard forms
// are encoded on the calling thread.
bool CapturePreviewController::copy(const QUuid& id)
{
    const auto entry = item(id);
    return entry && ImageExport::copyToPasteboard(entry->image);
}

// The handler runs before the card goes; without a handler the card stays.
void CapturePreviewController::edit(const QUuid& id)
{
    const auto entry = item(id);
    if (!entry || !onEdit)
        return;
    onEdit(entry->image, entry->savedURL);
    dismiss(id);
}

void CapturePreviewController::annotate(const QUuid& id)
{
    const auto entry = item(id);
    if (!entry || !onMarkup)
        return;
    onMarkup(entry->image);
    dismiss(id);
}

QWidget* CapturePreviewController::panel() const
{
    return panel_.get();
}

bool CapturePreviewController::isPanelVisible() const
{
    return panel_ && panel_->isVisible();
}

void CapturePreviewController::ensurePanel()
{
    if (!panel_) {
        // The window must not take the keyboard from the application in use, hence the no-focus
        // flag here and showing without activation below.
        panel_ = std::make_unique<OverlayPanel>(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint
                                                             | Qt::WindowDoesNotAcceptFocus);
        panel_->setObjectName(QStringLiteral("capturePreviewPanel"));
        panel_->setWindowTitle(QStringLiteral("Vantrel preview"));
        panel_->setAttribute(Qt::WA_ShowWithoutActivating);
        panel_->setAttribute(Qt::WA_TranslucentBackground);
        stack_ = new CapturePreviewStack(*this);
        hostingView_ = new FirstMouseHostingView(stack_, panel_.get());
        auto* layout = new QHBoxLayout(panel_.get());
        // layoutPanel() uses the stack's region as the window's mask without mapping it, which
        // relies on there being no margins here.
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(hostingView_);
    }
    layoutPanel();
    panel_->show();
    panel_->raise();
    // Laid out again once the new card's widgets have settled.
    QTimer::singleShot(0, this, [self = QPointer<CapturePreviewController>(this)] {
        if (self)
            self->layoutPanel();
    });
}

void CapturePreviewController::layoutPanel()
{
    QScreen* screen = ScreenLookup::mainScreen();
    if (!panel_ || !stack_ || !screen)
        return;
    stack_->adjustSize();
    const QSize size = stack_->sizeHint();
    panel_->setFixedSize(size);
    // Round corners without a compositing manager: the window is shaped to its cards.
    const QRegion shape = stack_->cardsRegion();
    if (!shape.isEmpty())
        panel_->setMask(shape);
    const QRect visible = screen->availableGeometry();
    // QRect::right() is the last column inside, hence the + 1. On a free area of 1920 points
    // starting at 0, right() is 1919, and a window 360 wide goes to x = 1920 - 360 - 20 = 1540.
    panel_->move(visible.right() + 1 - size.width() - screenInset, visible.bottom() + 1 - size.height() - screenInset);
}

} // namespace vantrel

#include "moc_CapturePreviewController.cpp"
