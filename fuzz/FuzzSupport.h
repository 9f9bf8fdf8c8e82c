#pragma once

// What every fuzz target shares: the application object, a quiet log and a scratch folder.

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

namespace vantrel::fuzz {

// The input as bytes (a deep copy: a decoder may keep what it was given).
QByteArray bytes(const std::uint8_t* data, std::size_t size);

// A folder of this process on a memory file system, emptied by each call.
QString emptyScratchFolder();

// Writes `bytes` to `name` in the scratch folder and returns its path.
QString writeScratchFile(const QString& name, const QByteArray& bytes);

} // namespace vantrel::fuzz
