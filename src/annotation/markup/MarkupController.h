#pragma once

#include <QImage>
#include <QObject>
#include <QPointer>

#include <functional>

namespace vantrel {

class MarkupView;
class UserDefaults;

// The owner of the "Annotate image" window: at most one open at a time, built anew for every
// present() and dropped when it closes, with its document and history. While a window is open
// the application holds its taskbar presence (ActivationPolicyGate, holder "markup").
// Main thread only.
class MarkupController final : public QObject {
    Q_OBJECT
public:
    using ImageCallback = std::function<void(const QImage&)>;

    // The windows keep their tools' style in `defaults`, which must outlive the controller.
    explicit MarkupController(UserDefaults& defaults, QObject* parent = nullptr);
    ~MarkupController() override;

    // Closes a window already open (no callback of it runs), then opens one on `image`. Done
    // calls `onExport` with the result, "Add to stitch tray" calls `onAddToTray` (none: the
    // button stays disabled); the window closes right after the callback returns. Cancel and
    // the close button call neither.
    void present(const QImage& image, ImageCallback onExport, ImageCallback onAddToTray);
    // Closes the open window, if any, without a callback, and lets go of the "markup" holder.
    void close();

    // The open window; null while there is none.
    MarkupView* window() const;

signals:
    void windowChanged();

private:
    void windowClosedByUser();

    UserDefaults& defaults_;
    QPointer<MarkupView> window_;
};

} // namespace vantrel
