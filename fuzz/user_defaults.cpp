// The defaults file as the app finds it at launch: read (or moved aside when damaged), then
// one value of each kind written back over it.

#include "FuzzSupport.h"

#include "platform/UserDefaults.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace vantrel;
    const QString path = fuzz::writeScratchFile(QStringLiteral("defaults.json"), fuzz::bytes(data, size));
    UserDefaults defaults(path);
    for (const char* key : {"settings.tab", "recording.settings", "prefs.countdownSeconds"})
        (void)defaults.object(QString::fromLatin1(key));
    defaults.set(QStringLiteral("fuzz.bool"), true);
    defaults.set(QStringLiteral("fuzz.double"), 0.5);
    defaults.set(QStringLiteral("fuzz.data"), QByteArray("\0\1", 2));
    defaults.remove(QStringLiteral("settings.tab"));
    return 0;
}
