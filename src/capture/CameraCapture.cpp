/*
 * Keeps the newest camera picture ready as a pixel buffer. Starting and stopping are queued to the
 * object's own thread, which handles the camera and its session. The sink's callback parks a frame
 * in a single pending slot, and a job on the worker thread converts it into the latest picture.
 * The lock guards what these threads share, and a generation number raised by start and stop marks
 * conversions that have become stale.
 */
#include "capture/CameraCapture.h"

#include "core/BackgroundWork.h"

#include "platform/CameraBackend.h"
#include "platform/CameraFrameConverter.h"
#include "platform/PermissionChecks.h"
#include "platform/PlatformLog.h"
#include "core/ThreadNames.h"

#include <QCamera>
#include <QCameraDevice>
#include <QLoggingCategory>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QMetaObject>

#include <utility>

namespace vantrel {

CameraCapture::CameraCapture(QObject* parent) : QObject(parent)
{
    CameraBackend::prepare();
    sink_ = std::make_unique<QVideoSink>();
    // Without a parent, because Qt does not move an object that has one to another thread; the
    // destructor therefore deletes it by hand.
    worker_ = new QObject;
    worker_->moveToThread(&thread_);
    connect(&thread_, &QThread::started, worker_, [] { ThreadNames::nameCurrentThread(ThreadNames::camera); });
    thread_.start();

    // Frames may be set on the sink from a streaming thread: take them there, under the lock.
    connect(
        sink_.get(), &QVideoSink::videoFrameChanged, this, [this](const QVideoFrame& frame) { takeFrame(frame); },
        Qt::DirectConnection);
}

CameraCapture::~CameraCapture()
{
    disconnect(sink_.get(), nullptr, this, nullptr);
    if (camera_)
        camera_->stop();
    if (session_) {
        session_->setCamera(nullptr);
        session_->setVideoSink(nullptr);
    }
    camera_.reset();
    session_.reset();
    {
        // A conversion still running on the worker finds this flag cleared and drops its picture.
        std::lock_guard guard(lock_);
        accepting_ = false;
    }
    thread_.quit();
    // The wait lets a running conversion finish while the members it uses still exist; afterwards
    // the worker's thread has ended, so it can be deleted from here.
    thread_.wait();
    delete worker_;
}

void CameraCapture::start(std::optional<QString> deviceID, bool mirrored)
{
    QMetaObject::invokeMethod(
        this, [this, deviceID = std::move(deviceID), mirrored] { configureAndStart(deviceID, mirrored); },
        Qt::QueuedConnection);
}

void CameraCapture::stop()
{
    QMetaObject::invokeMethod(
        this, [this] { stopNow(); }, Qt::QueuedConnection);
}

PixelBufferRef CameraCapture::latest() const
{
    std::lock_guard guard(lock_);
    return latest_;
}

QList<CameraInfo> CameraCapture::availableCameras()
{
    CameraBackend::prepare();
    QList<CameraInfo> cameras;
    for (const QCameraDevice& device : QMediaDevices::videoInputs())
        cameras.append({QString::fromUtf8(device.id()), device.description()});
    return cameras;
}

bool CameraCapture::requestAccess(const QString& deviceFolder)
{
    if (PermissionChecks::camera(deviceFolder).outcome != PermissionCheck::Outcome::refused)
        return true;
    qCWarning(lcCapture).noquote()
        << QStringLiteral("Not allowed to open a camera: this user cannot read and write any video device in %1.")
               .arg(deviceFolder);
    return false;
}

void CameraCapture::configureAndStart(const std::optional<QString>& deviceID, bool mirrored)
{
    QCameraDevice chosen;
    if (deviceID) {
        for (const QCameraDevice& device : QMediaDevices::videoInputs()) {
            if (QString::fromUtf8(device.id()) == *deviceID) {
                chosen = device;
                break;
            }
        }
    }
    // An id that matches no connected camera ends up here too, so it is treated like no id at all.
    if (chosen.isNull())
        chosen = QMediaDevices::defaultVideoInput();

    {
        // Frames must be accepted before the camera starts, or the first ones would be turned
        // away. The new generation discards a conversion begun under the previous settings: one
        // taken at 4 no longer matches 5.
        std::lock_guard guard(lock_);
        accepting_ = true;
        mirrored_ = mirrored;
        ++generation_;
    }

    if (chosen.isNull()) {
        if (camera_) {
            camera_->stop();
            session_->setCamera(nullptr);
            camera_.reset();
            cameraId_.clear();
        }
        qCWarning(lcCapture) << "No camera; the recording will have no webcam picture.";
        setStatus(Status::noCamera);
        return;
    }

    // The same device keeps its camera object across a stop and a start; only another id builds a
    // new one.
    if (!camera_ || cameraId_ != chosen.id()) {
        if (camera_) {
            camera_->stop();
            // The session lets go of the old camera before the assignment below destroys it.
            session_->setCamera(nullptr);
        }
        if (!session_) {
            session_ = std::make_unique<QMediaCaptureSession>();
            session_->setVideoSink(sink_.get());
        }
        camera_ = std::make_unique<QCamera>(chosen);
        cameraId_ = chosen.id();
        connect(camera_.get(), &QCamera::errorOccurred, this, [this](QCamera::Error error, const QString& text) {
            if (error == QCamera::NoError)
                return;
            qCWarning(lcCapture).noquote() << QStringLiteral("Camera error: %1").arg(text);
            setStatus(Status::cameraFailed);
        });
        session_->setCamera(camera_.get());
    }
    camera_->start();
    // Reading the error here keeps a failure raised during start() from being overwritten with
    // running; later ones arrive through the handler above.
    setStatus(camera_->error() == QCamera::NoError ? Status::running : Status::cameraFailed);
}

void CameraCapture::stopNow()
{
    if (camera_)
        camera_->stop();
    // Declared outside the locked block so that the old picture and frame are released after the
    // lock, without holding up the other threads.
    PixelBufferRef dropped;
    QVideoFrame droppedFrame;
    {
        std::lock_guard guard(lock_);
        accepting_ = false;
        // Clearing the flag alone would not do: if a start follows before a running conversion
        // ends, frames are accepted again and the old picture would come back.
        ++generation_;
        dropped = std::exchange(latest_, nullptr);
        droppedFrame = std::exchange(pending_, QVideoFrame());
    }
    setStatus(Status::stopped);
}

void CameraCapture::takeFrame(const QVideoFrame& frame)
{
    QVideoFrame replaced;
    {
        std::lock_guard guard(lock_);
        if (!accepting_)
            return;
        // The newest frame wins. If A, B and C arrive before the queued job runs, that one job
        // converts C, and A and B are dropped.
        replaced = std::exchange(pending_, frame);
        pendingGeneration_ = generation_;
        pendingMirrored_ = mirrored_;
        if (conversionQueued_)
            return;
        conversionQueued_ = true;
    }
    // Called on the thread that sets the frame (a streaming thread, not the worker's).
    queueOnThreadOf(worker_, [this] { convertPending(); });
}

void CameraCapture::convertPending()
{
    QVideoFrame frame;
    quint64 generation = 0;
    bool mirrored = false;
    {
        std::lock_guard guard(lock_);
        frame = std::exchange(pending_, QVideoFrame());
        generation = pendingGeneration_;
        mirrored = pendingMirrored_;
        // Reset in the same locked step that empties the slot, so a frame arriving from now on
        // queues a new job instead of waiting for one that has already passed.
        conversionQueued_ = false;
    }
    // Normal after a stop, which empties the slot while a job may still be queued.
    if (!frame.isValid())
        return;
    // Converted without the lock, so that neither latest() nor the thread delivering frames waits
    // for it.
    PixelBufferRef converted = CameraFrameConverter::toPixelBuffer(frame, mirrored);
    if (!converted)
        return;
    {
        std::lock_guard guard(lock_);
        if (!accepting_ || generation != generation_)
            return; // `converted` is released after the lock
        // The swap leaves the previous picture in `converted`, which releases it once the lock is
        // gone.
        std::swap(latest_, converted);
    }
}

void CameraCapture::setStatus(Status status)
{
    // Starting again while already running therefore emits nothing.
    if (status_ == status)
        return;
    status_ = status;
    emit statusChanged(status);
}

} // namespace vantrel

#include "moc_CameraCapture.cpp"
