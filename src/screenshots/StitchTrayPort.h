#pragma once

#include <QImage>
#include <QString>

#include <functional>
#include <optional>

class QObject;

namespace vantrel {

class ScreenshotLibraryModel;

// The stitch tray as the screenshot road reaches it. The tray implements it and the
// composition root hands it to the coordinator; screenshots never link the tray. Main
// thread only.
class StitchTrayPort {
public:
    virtual ~StitchTrayPort() = default;

    // Adds `image` as one new shot, taken from the file at `sourcePath` when it has one, and
    // selects the newest shot.
    virtual void addImage(const QImage& image, const std::optional<QString>& sourcePath) = 0;
    // Shows the tray's window, building it when there is none.
    virtual void present() = 0;
    // The number of shots in the tray.
    virtual int shotCount() const = 0;
    // Calls `changed` with the new number whenever the shots change, for as long as
    // `context` lives.
    virtual void watchShotCount(QObject* context, std::function<void(int)> changed) = 0;
    // The application's one screenshots library, which the tray owns and its rail shows; the
    // screenshot road files every saved shot in it.
    virtual ScreenshotLibraryModel& library() const = 0;
};

} // namespace vantrel
