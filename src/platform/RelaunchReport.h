#pragma once

#include <QString>

#include <expected>
#include <optional>

namespace vantrel {

// The new copy's side of the relaunch after an update.
//
// The running copy installs the new program and starts it with the environment variable
// VANTREL_RELAUNCH_TOKEN set to the absolute path of a file that does not exist yet, in a
// private folder of its own. The new copy reports in two stages, each by creating a file:
//
//     the token file exists            =  the new copy has started;
//     readyPath(token) exists beside it =  the new copy is up: its event loop has turned once
//                                          with its tray icon (or, without a tray, its panel)
//                                          showing.
//
// The token file is made first thing (before the new copy waits for the one-copy guard, which
// the old copy still holds). On it the old copy lets go of the guard, its hot keys, its tray
// icon and its windows, and waits as a watchdog. On the ready file it quits. When either file
// does not appear in time, or the new copy ends before it is ready, the old copy ends the new
// one, puts the previous program back and takes its place again.
//
// Both files are made exclusively (never an existing file, never through a symbolic link),
// 0600, and hold the new copy's process id in decimal followed by a newline (left empty only
// when that write fails: the file's existence is the report).
namespace RelaunchReport {

inline constexpr const char* environmentVariable = "VANTREL_RELAUNCH_TOKEN";

// The token path handed to this process, and the variable removed from the environment so
// that nothing this process starts inherits it. Nothing when the variable is unset or empty;
// a value that is not an absolute path is dropped with `*ignored` set to it.
std::optional<QString> takeFromEnvironment(QString* ignored = nullptr);

// Creates the token file at `path` holding this process's id: "the new copy has started".
// The error text says why not (the file exists already, the folder is missing, ...).
std::expected<void, QString> reportStarted(const QString& path);

// The second stage's file for the token at `path`: "<path>.ready".
QString readyPath(const QString& path);

// Creates readyPath(`path`) holding this process's id: "the new copy is up".
std::expected<void, QString> reportReady(const QString& path);

} // namespace RelaunchReport

} // namespace vantrel
