#pragma once

#include "core/EnumTable.h"

#include <QString>
#include <QStringView>

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <optional>

namespace vantrel {

// The exported file's format; its stored name is also the file's extension.
enum class ExportFormat {
    mp4,
    mov,
    gif,
};

// The cap on the short side of the cropped picture.
enum class ExportResolution {
    original,
    p1080,
    p720,
};

// The centred crop to a width-to-height ratio.
enum class ExportAspect {
    original,
    r16x9,
    r9x16,
    r1x1,
    r4x3,
};

// Whether the sound tracks are kept.
enum class ExportAudio {
    keep,
    mute,
};

inline constexpr std::array<ExportFormat, 3> allExportFormats{ExportFormat::mp4, ExportFormat::mov, ExportFormat::gif};
inline constexpr std::array<ExportResolution, 3> allExportResolutions{ExportResolution::original,
                                                                      ExportResolution::p1080, ExportResolution::p720};
inline constexpr std::array<ExportAspect, 5> allExportAspects{
    ExportAspect::original, ExportAspect::r16x9, ExportAspect::r9x16, ExportAspect::r1x1, ExportAspect::r4x3};
inline constexpr std::array<ExportAudio, 2> allExportAudio{ExportAudio::keep, ExportAudio::mute};

// The stored names ("mp4", "p1080", "r16x9", "keep", ...), and the case of a stored name.
QString rawValue(ExportFormat value);
QString rawValue(ExportResolution value);
QString rawValue(ExportAspect value);
QString rawValue(ExportAudio value);
template <> std::optional<ExportFormat> fromRawValue<ExportFormat>(QStringView raw);
template <> std::optional<ExportResolution> fromRawValue<ExportResolution>(QStringView raw);
template <> std::optional<ExportAspect> fromRawValue<ExportAspect>(QStringView raw);
template <> std::optional<ExportAudio> fromRawValue<ExportAudio>(QStringView raw);

// The text the pickers and the export's status line show. "Original", "Keep" and "Mute" are
// localised; the format, resolution and ratio names read the same in every language.
QString title(ExportFormat value);
QString title(ExportResolution value);
QString title(ExportAspect value);
QString title(ExportAudio value);

// The MIME type a save dialog filters on: "video/mp4", "video/quicktime", "image/gif".
QString mimeType(ExportFormat format);
// The most pixels the short side may keep; none for the original size.
std::optional<int> shortSideCap(ExportResolution resolution);
// Width divided by height; none for the original aspect.
std::optional<double> ratio(ExportAspect aspect);

// Everything the user chooses for one export of the timeline; the last choice is stored under
// "export.options". Compared field by field.
struct ExportOptions {
    ExportFormat format = ExportFormat::mp4;
    ExportResolution resolution = ExportResolution::original;
    ExportAspect aspect = ExportAspect::original;
    ExportAudio audio = ExportAudio::keep;
    std::int64_t gifFPS = 15;
    std::int64_t gifMaxWidth = 720;
    bool gifLoopForever = true;

    static constexpr const char* storageKey = "export.options";
    static constexpr std::array<std::int64_t, 3> gifFPSChoices{10, 15, 20};
    static constexpr std::array<std::int64_t, 3> gifMaxWidthChoices{480, 720, 1080};

    // The copy whose GIF rate and width are among the choices: any other rate becomes 15,
    // any other width 720.
    ExportOptions sanitized() const;

    // A GIF, or sound switched off: the export carries no sound track.
    bool dropsAudio() const { return format == ExportFormat::gif || audio == ExportAudio::mute; }

    // Where the export of a timeline named after `sourcePath` goes by default: the source's
    // folder, its file name without the last extension, "_edited", then a dot and the
    // format's extension.
    QString defaultOutputURL(const QString& sourcePath) const;

    friend bool operator==(const ExportOptions&, const ExportOptions&) = default;
};

// All seven members in field order. Reading is strict: every key present with its type and
// every name one of the stored names, or the whole record fails; other keys are ignored and
// the numbers are not clamped (the reader calls sanitized()).
void to_json(nlohmann::ordered_json& j, const ExportOptions& options);
void from_json(const nlohmann::ordered_json& j, ExportOptions& options);

} // namespace vantrel
