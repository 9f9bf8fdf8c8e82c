#pragma once

#include "capture/CameraInfo.h"
#include "platform/PixelBuffer.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QThread>
#include <QVideoFrame>
#include <QVideoSink>

#include <memory>
#include <mutex>
#include <optional>

class QCamera;
class QMediaCaptureSession;

namespace vantrel {

// Runs the webcam during a recording and keeps only its newest frame, as a BGRA pixel
// buffer, for the render loop.
//
// The camera is Qt Multimedia's (V4L2 underneath). Its frames reach a video sink; each one
// is converted to BGRA, and turned left to right when mirroring is on, on the thread
// "vt-camera", and replaces the newest frame under a lock. A frame that arrives
// while the previous one is still being converted replaces it, so a slow conversion drops
// frames instead of queueing them. Frames are taken only between start() and stop(): one
// still in flight when stop() runs never becomes the newest frame afterwards.
//
// start() and stop() return at once and run in the order they were called on the thread
// that owns this object (the main thread). With no camera at all, or with one that cannot
// be used, start() still succeeds, the newest frame stays empty and status() says why.
class CameraCapture final : public QObject {
    Q_OBJECT
    Q_PROPERTY(vantrel::CameraCapture::Status status READ status NOTIFY statusChanged)
public:
    enum class Status {
        stopped,      // not started, or stopped
        running,      // started with a camera
        noCamera,     // started, but the system has no camera
        cameraFailed, // started, but the camera reported an error
    };
    Q_ENUM(Status)

    explicit CameraCapture(QObject* parent = nullptr);
    ~CameraCapture() override;

    CameraCapture(const CameraCapture&) = delete;
    CameraCapture& operator=(const CameraCapture&) = delete;

    // Starts the camera with `deviceID` (an id from availableCameras()) or, when that is
    // absent or no camera has that id, the system's default camera. A start while running
    // switches to the new camera and mirroring and keeps running.
    void start(std::optional<QString> deviceID, bool mirrored);
    // Stops the camera and drops the newest frame, so a later recording never shows an old
    // picture.
    void stop();

    // The newest frame, or null. Any thread; the buffer stays valid while it is held.
    PixelBufferRef latest() const;

    Status status() const { return status_; }

    // The sink the camera's frames arrive at. Another producer (a test's synthetic frames)
    // may set frames on it from any thread; they are taken like the camera's own.
    QVideoSink* videoSink() { return sink_.get(); }

    // The cameras in the order the system lists them. Empty when there is none.
    static QList<CameraInfo> availableCameras();

    // Whether the camera may be used. Linux asks no permission: a camera is usable when its
    // device node is readable and writable for this user, so this is false only when
    // `deviceFolder` holds video device nodes ("video0", ...) and none of them is. With no
    // node at all it is true: the no-camera case is reported by start() through status().
    static bool requestAccess(const QString& deviceFolder = QStringLiteral("/dev"));

signals:
    void statusChanged(vantrel::CameraCapture::Status status);

private:
    void configureAndStart(const std::optional<QString>& deviceID, bool mirrored);
    void stopNow();
    void takeFrame(const QVideoFrame& frame);
    void convertPending();
    void setStatus(Status status);

    QThread thread_;
    QObject* worker_ = nullptr; // lives on thread_; the context of the conversions
    // Made in the constructor, once Qt Multimedia's back end is ready (CameraBackend::prepare()).
    std::unique_ptr<QVideoSink> sink_;
    // Made with the first camera found: without one there is no pipeline to build.
    std::unique_ptr<QMediaCaptureSession> session_;
    std::unique_ptr<QCamera> camera_;
    QByteArray cameraId_;
    Status status_ = Status::stopped;

    // Guards the fields below; held only to read or write them.
    mutable std::mutex lock_;
    PixelBufferRef latest_;
    QVideoFrame pending_;           // the newest frame not yet converted
    bool conversionQueued_ = false; // a conversion is posted to the camera thread
    bool accepting_ = false;        // between start() and stop()
    bool mirrored_ = false;
    quint64 generation_ = 0; // raised by every start and stop
    quint64 pendingGeneration_ = 0;
    bool pendingMirrored_ = false;
};

} // namespace vantrel
