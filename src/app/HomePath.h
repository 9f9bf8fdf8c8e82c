#pragma once

#include <QString>

namespace vantrel {

// How a folder reads to its user: "~" for the home folder itself, "~/" and the rest of the
// path for a folder inside it, and the path unchanged otherwise. Only a leading home path
// that ends there or at a "/" counts, so a folder "/home/ann-old" beside the home
// "/home/ann" keeps its name. An empty `home` shortens nothing.
QString abbreviatedHomePath(const QString& path, const QString& home);

// The same against the current user's home folder.
QString abbreviatedHomePath(const QString& path);

} // namespace vantrel
