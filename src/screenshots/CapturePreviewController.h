#pragma once

#include "core/BackgroundWork.h"
#include "platform/Clock.h"
#include "screenshots/ImageExport.h"
#include "screenshots/ImageFormat.h"

#include <QImage>
#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace vantrel {

class CapturePreviewStack;
class FirstMouseHostingView;
class OverlayPanel;
class Workspace;

// The floating cards that show each new screenshot in the bottom-right corner of the main
// screen: up to four, newest on top, each gone 9 s after it appeared unless the pointer
// rests on it (then 9 s after the pointer leaves). A card names its file ("Just captured"
// while it has none) and offers Open, Edit, Copy, Show in file manager, Annotate, Close and
// dragging its thumbnail out.
//
// Open and Show first file the image when the card has no file yet (in the screenshots
// folder `screenshotFolder` names at that moment, under a new name that never replaces a
// file); the encode and the write run off the GUI thread, and the file is opened or shown
// once it is there. Copy, Edit and Annotate work from the image in memory.
//
// Main thread only. The clock drives the cards' timers; the workspace opens and reveals.
class CapturePreviewController final : public QObject {
    Q_OBJECT

public:
    struct PreviewItem {
        QUuid id;
        QImage image;
        std::optional<QString> savedURL; // the file's path; none until the image is filed
    };

    static constexpr double autoDismissSec = 9.0;
    static constexpr int maxCards = 4;
    static constexpr int screenInset = 20;

    // Where Open and Show file an image that has no file yet; asked at every filing.
    using FolderProvider = std::function<QString()>;

    explicit CapturePreviewController(FolderProvider screenshotFolder, Clock& clock = Clock::system(),
                                      Workspace* workspace = nullptr, QObject* parent = nullptr);
    ~CapturePreviewController() override;

    const QList<PreviewItem>& items() const { return items_; }
    std::optional<PreviewItem> item(const QUuid& id) const;

    // The Annotate action; while unset the entry says the markup window is not there yet.
    std::function<void(const QImage&)> onMarkup;
    // The Edit action (image and its file, when it has one); while unset the button says
    // the stitch window is not there yet.
    std::function<void(const QImage&, const std::optional<QString>&)> onEdit;
    // A card filed its image (path and image).
    std::function<void(const QString&, const QImage&)> onSaved;
    // A card's image could not be filed (also when the card has gone meanwhile).
    std::function<void(const ImageExportError&)> onSaveFailed;
    // What a card files its image as.
    ImageFormat defaultFormat = ImageFormat::png;
    double defaultQuality = 0.9;
    // Encodes a card's image for its file; runs on the save thread, never the GUI thread.
    // ImageExport::encode unless a test watches or slows it.
    using Encoder = ImageExport::Encoder;
    Encoder encoder;

    // Adds a card on top and starts its timer; a fifth card pushes the oldest out.
    void show(const QImage& image, const std::optional<QString>& savedURL);
    void dismiss(const QUuid& id);
    void setHovering(bool hovering, const QUuid& id);

    // The card actions.
    void open(const QUuid& id);
    void revealInFileManager(const QUuid& id);
    bool copy(const QUuid& id);
    void edit(const QUuid& id);
    void annotate(const QUuid& id);
    // The card's file, filing its image first when it has none: `then` gets the file, or none
    // when the card is not listed or the filing failed. A card with a file answers at once;
    // otherwise the image is encoded and written off the GUI thread and `then` follows on
    // this thread (also when the card has gone meanwhile, never after the controller has).
    // Asked again while its image is being filed, a card waits for that same file.
    void ensureSaved(const QUuid& id, std::function<void(const std::optional<QString>&)> then);
    bool isSaving(const QUuid& id) const { return saving_.contains(id); }

    bool hasDismissTimer(const QUuid& id) const { return dismissTimers_.contains(id); }
    // The cards' window (none before the first card) and whether it is on screen.
    QWidget* panel() const;
    bool isPanelVisible() const;

signals:
    void itemsChanged();

private:
    void ensurePanel();
    void layoutPanel();
    void scheduleDismiss(const QUuid& id);
    // A filing has ended: the card takes its file and whoever waited for it is told.
    void filed(const QUuid& id, const QImage& image, const std::expected<QUrl, ImageExportError>& saved);

    FolderProvider screenshotFolder_;
    Clock& clock_;
    Workspace& workspace_;
    QList<PreviewItem> items_;
    std::unique_ptr<OverlayPanel> panel_;
    FirstMouseHostingView* hostingView_ = nullptr;
    CapturePreviewStack* stack_ = nullptr;
    std::map<QUuid, std::unique_ptr<TimerHandle>> dismissTimers_;
    // The cards whose image is being filed, with who waits for the file.
    std::map<QUuid, std::vector<std::function<void(const std::optional<QString>&)>>> saving_;
    // One filing at a time; stopped and joined as the controller goes.
    BackgroundPool saver_{ThreadNames::previewSave, 1};
};

} // namespace vantrel
