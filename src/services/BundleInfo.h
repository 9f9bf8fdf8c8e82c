#pragma once

#include <QString>

#include <optional>

namespace vantrel {

// The application's information keys (its version, the analytics keys), read from the
// bundled resource ":/vantrel/info.json".
namespace BundleInfo {

// The text under `key`, or nothing when the resource, the key or a text value is missing.
std::optional<QString> string(const QString& key);

// "CFBundleShortVersionString": the version shown to the user.
std::optional<QString> shortVersion();

} // namespace BundleInfo
} // namespace vantrel
