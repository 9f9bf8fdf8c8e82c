#pragma once

#include "screenshots/ImageExport.h"
#include "screenshots/ImageFormat.h"
#include "services/engine/Telemetry.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace vantrel {

class ShotTrayModel;

// The save panel the tray's export asks for a destination. The view opens it without blocking
// and calls `done` once: with the chosen file, or with nothing when the user cancelled.
class TrayExportPanel {
public:
    virtual ~TrayExportPanel() = default;
    virtual void ask(const QString& proposedName, std::function<void(std::optional<QString> path)> done) = 0;
};

// What the tray's outputs reach outside the tray: where quick saves go, the clock that names
// them, the quick save's encoder (ImageExport::encode() when empty), the export's panel, the
// usage event and the file manager. Other empty members do nothing.
struct TrayOutputs {
    std::function<QString()> screenshotFolder = {};
    std::function<QDateTime()> now = [] { return QDateTime::currentDateTime(); };
    ImageExport::Encoder encoder = {};
    TrayExportPanel* panel = nullptr;
    std::function<void(const QString& name, const TelemetryParams& params)> logEvent = {};
    std::function<void(const QUrl& file)> reveal = {};
};

// The ways the stitched image leaves the tray: the clipboard, a quick save into the
// screenshots folder and an export to a file the panel asks for. Each takes the tray's
// annotated image as it is when asked (ShotTrayModel::renderAnnotated()) and does nothing while
// there is none (whenComposed() waits for one being composed), and each says how it went on
// the tray's status line. Main thread only.
class StitchOutputs final : public QObject {
    Q_OBJECT
public:
    // Over `model`, which must outlive the outputs, reaching out through `hooks`.
    explicit StitchOutputs(ShotTrayModel& model, TrayOutputs hooks = {}, QObject* parent = nullptr);
    ~StitchOutputs() override;

    const TrayOutputs& hooks() const { return hooks_; }
    void setHooks(TrayOutputs hooks) { hooks_ = std::move(hooks); }

    // Puts the stitched image on the clipboard and says whether that worked; without one
    // nothing happens and false is returned.
    bool copyStitched();
    // Files the stitched image in the screenshots folder under a new "stitch-" name, never
    // replacing a file; the file written, or none.
    std::optional<QUrl> quickSave(ImageFormat format);
    // Asks the panel for a destination and writes the image as it is now there; the format
    // follows the chosen name's extension. The answer may come after the tray window closed.
    void exportWithPanel();
    // Shows `file` in the file manager.
    void reveal(const QUrl& file) const;

    // Runs `take` (one of the outputs above) at once, or, while the stitched image is being
    // composed, once it is there: the newest one's, when an edit starts another compose
    // meanwhile. The window's buttons go through here, so one pressed during a compose does
    // what it says, without holding the window. Those still waiting go with the outputs.
    void whenComposed(std::function<void()> take);

private:
    ShotTrayModel& model_;
    TrayOutputs hooks_;
    // Pressed during a compose, in the order pressed.
    QList<std::function<void()>> waiting_;
};

} // namespace vantrel
