#pragma once

#include "platform/Clock.h"
#include "screenshots/ImageFormat.h"

#include <QImage>
#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

#include <functional>
#include <map>
#include <memory>
#include <optional>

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
// file). Copy, Edit and Annotate work from
// the image in memory.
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
    // What a card files its image as.
    ImageFormat defaultFormat = ImageFormat::png;
    double defaultQuality = 0.9;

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
    // Files the card's image when it has no file yet; the file (none on failure).
    std::optional<QString> ensureSaved(const QUuid& id);

    bool hasDismissTimer(const QUuid& id) const { return dismissTimers_.contains(id); }
    // The cards' window (none before the first card) and whether it is on screen.
    QWidget* panel() const;
    bool isPanelVisible() const;
    // Hides the cards' window at once (before a screenshot) and brings it back after.
    void hideForCapture();
    void restoreAfterCapture();

signals:
    void itemsChanged();

private:
    void ensurePanel();
    void layoutPanel();
    void scheduleDismiss(const QUuid& id);

    FolderProvider screenshotFolder_;
    Clock& clock_;
    Workspace& workspace_;
    QList<PreviewItem> items_;
    std::unique_ptr<OverlayPanel> panel_;
    FirstMouseHostingView* hostingView_ = nullptr;
    CapturePreviewStack* stack_ = nullptr;
    std::map<QUuid, std::unique_ptr<TimerHandle>> dismissTimers_;
    bool hiddenForCapture_ = false;
};

} // namespace vantrel
