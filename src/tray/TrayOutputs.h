#pragma once

#include "screenshots/ImageFormat.h"
#include "services/engine/Telemetry.h"

#include <QDateTime>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace vantrel {

// The save panel the tray's export asks for a destination. The view opens it without blocking
// and calls `done` once: with the chosen file, or with nothing when the user cancelled.
class TrayExportPanel {
public:
    virtual ~TrayExportPanel() = default;
    virtual void ask(const QString& proposedName, std::function<void(std::optional<QString> path)> done) = 0;
};

// What the tray's outputs reach outside the model: where quick saves go, the clock that names
// them, the export's panel, the usage event and the file manager. Empty members do nothing.
struct TrayOutputs {
    std::function<QString()> screenshotFolder;
    std::function<QDateTime()> now = [] { return QDateTime::currentDateTime(); };
    TrayExportPanel* panel = nullptr;
    std::function<void(const QString& name, const TelemetryParams& params)> logEvent;
    std::function<void(const QUrl& file)> reveal;
};

} // namespace vantrel
