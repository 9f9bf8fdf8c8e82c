#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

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
// Opens `url` with the desktop's opener, xdg-open, started as every program this process
// starts is (SessionBus::childEnvironment()). Returns false when it could not be started.
bool openUrl(const QUrl& url);
// From now on until `owner` goes, QDesktopServices::openUrl in this process (ours, and Qt's
// own for links) opens file, web and mail URLs through openUrl(): Qt's own opener would start
// with this process's environment, whose session bus may have been set aside. Main thread.
void openUrlsThroughOpener(QObject* owner);

} // namespace FileManager
} // namespace vantrel
