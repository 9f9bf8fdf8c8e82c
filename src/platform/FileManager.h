#pragma once

#include <QString>

namespace vantrel {

// The desktop's file viewer and default applications.
namespace FileManager {

// Shows a file-viewer window with `path` selected: the session's file manager through
// D-Bus (org.freedesktop.FileManager1.ShowItems), asked without waiting for its answer;
// where none answers, the file's folder is opened instead. Main thread (or a thread with an
// event loop).
void reveal(const QString& path);
// Opens `path` (a file or a folder) with its default application. Returns false when the
// desktop refused.
bool open(const QString& path);

} // namespace FileManager
} // namespace vantrel
