#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

namespace vantrel::test {

// A whole file's bytes, for tests that make a file or look at what was written.

// What the file at `path` holds; empty when it cannot be read.
inline QByteArray readBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Writes `bytes` to `path` in place of what it held; false when it cannot. The folder must be
// there already.
inline bool writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// Writes `bytes` to `path` as writeBytes() does and lets the owner run the file: a script or a
// stand-in for a program. False when either cannot be done.
inline bool writeExecutable(const QString& path, const QByteArray& bytes)
{
    return writeBytes(path, bytes) && QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ExeOwner);
}

} // namespace vantrel::test
