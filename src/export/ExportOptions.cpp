/*
 * Turns the export choices into stored names, titles, numbers and JSON, and reads them back. Each
 * enum has one compile-time table pairing a case with its stored name and its title, and the name,
 * title and JSON functions look their answers up there. A stored name changed in a table therefore
 * also changes what saved options read and write, and for a format it changes the extension of the
 * exported file. Options read from JSON are taken as they stand, so they go through sanitized()
 * before their GIF numbers are used.
 */
#include "export/ExportOptions.h"

#include "core/EnumTable.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace vantrel {
namespace {

// The extras: the fixed title (shown untranslated) and, for the localised cases, none.
constexpr EnumTable<ExportFormat, 3, const char*> formats{
    "ExportFormat",
    "format",
    {{
        {ExportFormat::mp4, "mp4", nullptr, nullptr, "MP4 (H.264)"},
        {ExportFormat::mov, "mov", nullptr, nullptr, "MOV (HEVC)"},
        {ExportFormat::gif, "gif", nullptr, nullptr, "GIF"},
    }}};
// The comparison is by position: a row added, dropped or moved in only one of the two lists stops
// the build.
static_assert(formats.values() == allExportFormats);

// A row carries either a localised label or a fixed title, and titleOf() picks whichever is there.
// A row with neither would have no text to show.
constexpr EnumTable<ExportResolution, 3, const char*> resolutions{
    "ExportResolution",
    "resolution",
    {{
        //: Export resolution
        {ExportResolution::original, "original", QT_TRANSLATE_NOOP("ExportResolution", "Original"), nullptr, nullptr},
        {ExportResolution::p1080, "p1080", nullptr, nullptr, "1080p"},
        {ExportResolution::p720, "p720", nullptr, nullptr, "720p"},
    }}};
static_assert(resolutions.values() == allExportResolutions);

constexpr EnumTable<ExportAspect, 5, const char*> aspects{
    "ExportAspect",
    "aspect",
    {{
        //: Export aspect ratio
        {ExportAspect::original, "original", QT_TRANSLATE_NOOP("ExportAspect", "Original"), nullptr, nullptr},
        {ExportAspect::r16x9, "r16x9", nullptr, nullptr, "16:9"},
        {ExportAspect::r9x16, "r9x16", nullptr, nullptr, "9:16"},
        {ExportAspect::r1x1, "r1x1", nullptr, nullptr, "1:1"},
        {ExportAspect::r4x3, "r4x3", nullptr, nullptr, "4:3"},
    }}};
static_assert(aspects.values() == allExportAspects);

// Both titles are localised, so this table has no column of fixed titles.
constexpr EnumTable<ExportAudio, 2> audios{"ExportAudio",
                                           "audio",
                                           {{
                                               //: Export audio
                                               {ExportAudio::keep, "keep", QT_TRANSLATE_NOOP("ExportAudio", "Keep")},
                                               //: Export audio
                                               {ExportAudio::mute, "mute", QT_TRANSLATE_NOOP("ExportAudio", "Mute")},
                                           }}};
static_assert(audios.values() == allExportAudio);

// A fixed title when the row has one, else the localised label.
template <class Table, class E> QString titleOf(const Table& table, E value)
{
    // A null extra marks a localised row. The fixed titles are UTF-8 literals and skip
    // translation.
    if (const char* fixed = table.extra(value))
        return QString::fromUtf8(fixed);
    return table.label(value);
}

template <class T, std::size_t N> bool isOneOf(T value, const std::array<T, N>& choices)
{
    return std::find(choices.begin(), choices.end(), value) != choices.end();
}

} // namespace

// For a format this is also the file extension that defaultOutputURL() appends.
QString rawValue(ExportFormat value)
{
    return formats.rawValue(value);
}
QString rawValue(ExportResolution value)
{
    return resolutions.rawValue(value);
}
QString rawValue(ExportAspect value)
{
    return aspects.rawValue(value);
}
QString rawValue(ExportAudio value)
{
    return audios.rawValue(value);
}
template <> std::optional<ExportFormat> fromRawValue<ExportFormat>(QStringView raw)
{
    return formats.fromRawValue(raw);
}
template <> std::optional<ExportResolution> fromRawValue<ExportResolution>(QStringView raw)
{
    return resolutions.fromRawValue(raw);
}
template <> std::optional<ExportAspect> fromRawValue<ExportAspect>(QStringView raw)
{
    return aspects.fromRawValue(raw);
}
template <> std::optional<ExportAudio> fromRawValue<ExportAudio>(QStringView raw)
{
    return audios.fromRawValue(raw);
}

QString title(ExportFormat value)
{
    return titleOf(formats, value);
}
QString title(ExportResolution value)
{
    return titleOf(resolutions, value);
}
QString title(ExportAspect value)
{
    return titleOf(aspects, value);
}
// Asks for the label directly, since there is no fixed title to prefer.
QString title(ExportAudio value)
{
    return audios.label(value);
}

QString mimeType(ExportFormat format)
{
    switch (format) {
    case ExportFormat::mp4:
        return QStringLiteral("video/mp4");
    case ExportFormat::mov:
        return QStringLiteral("video/quicktime");
    case ExportFormat::gif:
        // The last case leaves the switch for the final return, here and in the two functions
        // below. A new enum case without its own branch would get that last answer too.
        break;
    }
    return QStringLiteral("image/gif");
}

std::optional<int> shortSideCap(ExportResolution resolution)
{
    switch (resolution) {
    case ExportResolution::original:
        return std::nullopt;
    case ExportResolution::p1080:
        return 1080;
    case ExportResolution::p720:
        break;
    }
    return 720;
}

std::optional<double> ratio(ExportAspect aspect)
{
    switch (aspect) {
    case ExportAspect::original:
        return std::nullopt;
    case ExportAspect::r16x9:
        // The operands are floating point on purpose: whole numbers would divide to 1 here and to
        // 0 for 9:16, instead of about 1.778 and 0.5625.
        return 16.0 / 9.0;
    case ExportAspect::r9x16:
        return 9.0 / 16.0;
    case ExportAspect::r1x1:
        return 1.0;
    case ExportAspect::r4x3:
        break;
    }
    return 4.0 / 3.0;
}

ExportOptions ExportOptions::sanitized() const
{
    ExportOptions out = *this;
    // Only the choices other than the default are listed, as 15 maps to itself: a rate of 12
    // becomes 15, while 10 and 20 stay. The values here and the default must agree with
    // gifFPSChoices.
    if (!isOneOf(gifFPS, std::array<std::int64_t, 2>{10, 20}))
        out.gifFPS = 15;
    // The same scheme for the width: 500 becomes 720, and 1080 stays.
    if (!isOneOf(gifMaxWidth, std::array<std::int64_t, 2>{480, 1080}))
        out.gifMaxWidth = 720;
    return out;
}

// Returns a plain path, not a URL, and does not look whether a file of that name exists. With the
// GIF format "/clips/a.b.mov" gives "/clips/a.b_edited.gif", and "/clips/.raw" gives
// "/clips/.raw_edited.gif".
QString ExportOptions::defaultOutputURL(const QString& sourcePath) const
{
    const QFileInfo source(sourcePath);
    QString base = source.fileName();
    // The last extension only; a leading dot starts a hidden name, not an extension.
    if (const qsizetype dot = base.lastIndexOf(u'.'); dot > 0)
        base.truncate(dot);
    return QDir(source.path()).filePath(base + QStringLiteral("_edited.") + rawValue(format));
}

void to_json(nlohmann::ordered_json& j, const ExportOptions& options)
{
    // Starts from an empty object, so nothing held in `j` before survives. The ordered type keeps
    // keys as inserted, so the order of the lines below is the order in the stored text.
    j = nlohmann::ordered_json::object();
    formats.toJson(j["format"], options.format);
    resolutions.toJson(j["resolution"], options.resolution);
    aspects.toJson(j["aspect"], options.aspect);
    audios.toJson(j["audio"], options.audio);
    j["gifFPS"] = options.gifFPS;
    j["gifMaxWidth"] = options.gifMaxWidth;
    j["gifLoopForever"] = options.gifLoopForever;
}

void from_json(const nlohmann::ordered_json& j, ExportOptions& options)
{
    using namespace jsoncoding;
    requireObject(j, "export options");
    // Filled on the side and assigned at the end: an exception from a missing key or a wrong type
    // leaves the caller's `options` as they were.
    ExportOptions out;
    out.format = formats.fromJson(requiredMember(j, "format"));
    out.resolution = resolutions.fromJson(requiredMember(j, "resolution"));
    out.aspect = aspects.fromJson(requiredMember(j, "aspect"));
    out.audio = audios.fromJson(requiredMember(j, "audio"));
    out.gifFPS = int64(requiredMember(j, "gifFPS"), "gifFPS");
    out.gifMaxWidth = int64(requiredMember(j, "gifMaxWidth"), "gifMaxWidth");
    out.gifLoopForever = boolean(requiredMember(j, "gifLoopForever"), "gifLoopForever");
    options = out;
}

} // namespace vantrel
