#pragma once

#include <QByteArray>
#include <QString>

#include <expected>

namespace vantrel::FontSubstitutes {

// The annotation font picker names typefaces that come with other systems (Helvetica Neue,
// Futura, Marker Felt, …); Linux lacks most of them. Our fontconfig file (FontSubstitutes.conf,
// built into the program) names for each the closest open design Debian ships, so every entry
// draws in a face of its own instead of one fallback face. An installed original still wins.
//
// Adds our file to the process's fontconfig configuration. Call it before the first font is
// looked up (before QApplication): Qt reads the configuration once. The user's own fontconfig
// files and FONTCONFIG_FILE are left as they are; nothing is written.
std::expected<void, QString> install();

// The same for the text of a fontconfig file: the seam of the tests.
std::expected<void, QString> install(const QByteArray& configuration);

} // namespace vantrel::FontSubstitutes
