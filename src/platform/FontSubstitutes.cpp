#include "platform/FontSubstitutes.h"

#include <QFile>

#include <fontconfig/fontconfig.h>

namespace vantrel::FontSubstitutes {

std::expected<void, QString> install()
{
    QFile file(QStringLiteral(":/vantrel/fonts/FontSubstitutes.conf"));
    if (!file.open(QIODevice::ReadOnly))
        return std::unexpected(QStringLiteral("the built-in font file cannot be read: %1").arg(file.errorString()));
    return install(file.readAll());
}

std::expected<void, QString> install(const QByteArray& configuration)
{
    FcConfig* config = FcConfigGetCurrent();
    if (!config)
        return std::unexpected(QStringLiteral("fontconfig has no configuration"));
    // Parsed into a copy first, so that a file with a fault leaves the live configuration as
    // it was (fontconfig keeps whatever rules it read before the fault).
    FcConfig* probe = FcConfigCreate();
    const bool sound = probe
                       && FcConfigParseAndLoadFromMemory(
                           probe, reinterpret_cast<const FcChar8*>(configuration.constData()), FcTrue);
    if (probe)
        FcConfigDestroy(probe);
    if (!sound)
        return std::unexpected(QStringLiteral("the font file is not a fontconfig file fontconfig accepts"));
    if (!FcConfigParseAndLoadFromMemory(config, reinterpret_cast<const FcChar8*>(configuration.constData()), FcTrue))
        return std::unexpected(QStringLiteral("fontconfig refused the font file"));
    return {};
}

} // namespace vantrel::FontSubstitutes
