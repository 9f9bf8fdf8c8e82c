#pragma once

#include "core/EnumTable.h"

#include <QString>
#include <QStringView>

#include <nlohmann/json.hpp>

#include <array>
#include <optional>

namespace vantrel {

// The file formats screenshots and stitched images are saved in. Persists as its stored
// name; it has no display label (views that list formats name them themselves).
enum class ImageFormat {
    png,
    jpeg,
    heic,
};

inline constexpr std::array<ImageFormat, 3> allImageFormats{
    ImageFormat::png,
    ImageFormat::jpeg,
    ImageFormat::heic,
};

// The stored name: "png", "jpeg", "heic".
QString rawValue(ImageFormat format);
template <> std::optional<ImageFormat> fromRawValue<ImageFormat>(QStringView raw);
// The file extension: "png", "jpg", "heic" (JPEG is stored as "jpeg" but written as ".jpg").
QString fileExtension(ImageFormat format);
// Whether the encoder takes a quality (JPEG and HEIC).
bool usesQuality(ImageFormat format);

void to_json(nlohmann::ordered_json& j, ImageFormat format);
void from_json(const nlohmann::ordered_json& j, ImageFormat& format);

} // namespace vantrel
