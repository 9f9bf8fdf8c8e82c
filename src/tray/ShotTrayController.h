#pragma once

#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <memory>

namespace vantrel {

class ScreenshotLibraryModel;
class ShotTrayModel;
class ShotTrayWindow;

// The stitch tray's owner for the whole run: the one tray model, the screenshots library the
// tray's rail shows, and the "Stitch images" window, built on first use and discarded when
// it closes (the model and library stay, so the next window shows the same tray).
//
// While the window is open the tray holds the application's taskbar presence
// (ActivationPolicyGate, holder "tray"), and the library is rescanned whenever the window is
// activated or the application becomes active. Main thread only.
class ShotTrayController final : public QObject {
    Q_OBJECT
public:
    // Over `library`, which must outlive the controller; without one the controller makes its
    // own over the preferences' screenshots folder (else the default one), asked at every scan.
    explicit ShotTrayController(ScreenshotLibraryModel* library = nullptr, QObject* parent = nullptr);
    ~ShotTrayController() override;

    ShotTrayModel& model() const { return *model_; }
    ScreenshotLibraryModel& library() const { return *library_; }
    // The open window; null while there is none.
    ShotTrayWindow* window() const;

    // Starts a rescan of the library, then builds the window (1140 × 720, centred) or brings
    // the open one to the front, and takes the "tray" holder.
    void present();

signals:
    // The window was built or went away.
    void windowChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void observe(ShotTrayWindow* window);
    void removeObservers();
    void windowClosed();

    std::unique_ptr<ScreenshotLibraryModel> ownLibrary_;
    ScreenshotLibraryModel* library_ = nullptr;
    ShotTrayModel* model_ = nullptr;
    QPointer<ShotTrayWindow> window_;
    QList<QMetaObject::Connection> observers_;
};

} // namespace vantrel
