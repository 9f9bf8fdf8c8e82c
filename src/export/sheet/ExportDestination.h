#pragma once

#include "export/ExportOptions.h"

#include <QString>

#include <functional>
#include <optional>

class QDialog;
class QWidget;

namespace vantrel {

// Asks the user where an export goes: a save dialog in the source movie's folder, suggesting
// the edited file's name, limited to the format's type. Main thread only; no call waits in a
// nested event loop.
namespace ExportDestination {

// The chosen file, or none when the user cancelled.
using Answer = std::function<void(std::optional<QString> path)>;

// Opens the save dialog for exporting the timeline named after `sourcePath` with `options`,
// over `window` when one is given (window-modal) or on its own, and returns at once. `done`
// is called once with the chosen path, its extension made the format's, unless the window
// closes first. A name whose extension is not the format's gets it appended ("clip.mov"
// becomes "clip.mov.mp4"); when the file at the final name exists the user is asked before it
// is replaced, and saying no goes back to the dialog.
void choose(const QString& sourcePath, const ExportOptions& options, QWidget* window, Answer done);

// `path` as chosen for `format`: unchanged when its extension, lower-cased, is the format's,
// else with a dot and the format's extension appended.
QString withFormatExtension(const QString& path, ExportFormat format);

// Tests: called with each dialog choose() opens (the save dialog and the question about
// replacing a file) right after it opens, to answer it. Empty to stop.
void setDialogOpenedHookForTesting(std::function<void(QDialog&)> hook);

} // namespace ExportDestination
} // namespace vantrel
