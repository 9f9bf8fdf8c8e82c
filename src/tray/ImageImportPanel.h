#pragma once

#include "tray/engine/ImageImport.h"

class QObject;

namespace vantrel::ImageImport {

// Opens the "Add images to the stitch tray" dialog (several files, no folders, images only)
// without blocking and returns at once. When it is accepted, `completion` gets the chosen
// files decoded in their order (an unreadable one logged and left out), decoded on the drops'
// worker as loadFiles() does; when it is cancelled, at once an empty list. It runs once, on
// the main thread, unless `receiver` goes first, which also closes the dialog.
void presentOpenPanel(QObject* receiver, SourcesDone completion);

} // namespace vantrel::ImageImport
