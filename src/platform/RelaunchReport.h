#pragma once

#include <QString>

#include <expected>
#include <optional>

namespace vantrel {

// The new copy's side of the relaunch after an update.
//
// The running copy installs the new program and starts it with the environment variable
// VANTREL_RELAUNCH_TOKEN set to the absolute path of a file that does not exist yet, in a
// private folder of its own. The new copy creates that file first thing (before it waits
// for the one-copy guard, which the old copy still holds), so:
//
//     the file exists  =  the new copy has started.
//
// The file is made exclusively (never an existing file, never through a symbolic link),
// 0600, and holds the new copy's process id in decimal followed by a newline (left empty
// only when that write fails: the file's existence is the report). Once the file
// is there the old copy releases the guard by quitting; the new copy then takes the guard
// and runs. When the file does not appear in time the old copy ends the new one, puts the
// previous program back and keeps running.
namespace RelaunchReport {

inline constexpr const char* environmentVariable = "VANTREL_RELAUNCH_TOKEN";

// The token path handed to this process, and the variable removed from the environment so
// that nothing this process starts inherits it. Nothing when the variable is unset or empty;
// a value that is not an absolute path is dropped with `*ignored` set to it.
std::optional<QString> takeFromEnvironment(QString* ignored = nullptr);

// Creates the token file at `path` holding this process's id: "the new copy has started".
// The error text says why not (the file exists already, the folder is missing, ...).
std::expected<void, QString> reportStarted(const QString& path);

} // namespace RelaunchReport

} // namespace vantrel
