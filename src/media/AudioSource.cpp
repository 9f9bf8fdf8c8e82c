#include "media/AudioSource.h"

#include "core/JsonCoding.h"

#include <QCoreApplication>

namespace vantrel {
namespace {

struct Row {
    AudioSource source;
    const char* raw;
    const char* label;
    bool system;
    bool mic;
};

// Indexed by the enumeration's value.
constexpr Row rows[] = {
    //: Audio source
    {AudioSource::none, "none", QT_TRANSLATE_NOOP("AudioSource", "No audio"), false, false},
    //: Audio source
    {AudioSource::system, "system", QT_TRANSLATE_NOOP("AudioSource", "System audio"), true,
     false},
    //: Audio source
    {AudioSource::microphone, "microphone", QT_TRANSLATE_NOOP("AudioSource", "Microphone"), false,
     true},
    //: Audio source
    {AudioSource::both, "both", QT_TRANSLATE_NOOP("AudioSource", "System + microphone"), true,
     true},
};
static_assert(std::size(rows) == allAudioSources.size());
static_assert(rows[0].source == AudioSource::none && rows[1].source == AudioSource::system
              && rows[2].source == AudioSource::microphone && rows[3].source == AudioSource::both);

const Row& row(AudioSource source)
{
    return rows[static_cast<int>(source)];
}

template <class J> void encode(J& j, AudioSource source)
{
    j = row(source).raw;
}

template <class J> void decode(const J& j, AudioSource& source)
{
    source = jsoncoding::enumValue<AudioSource>(j, "audioSource");
}

} // namespace

QString rawValue(AudioSource source)
{
    return QString::fromLatin1(row(source).raw);
}

template <> std::optional<AudioSource> fromRawValue<AudioSource>(QStringView raw)
{
    for (const Row& r : rows) {
        if (raw == QLatin1String(r.raw))
            return r.source;
    }
    return std::nullopt;
}

QString label(AudioSource source)
{
    return QCoreApplication::translate("AudioSource", row(source).label);
}

bool wantsSystem(AudioSource source)
{
    return row(source).system;
}

bool wantsMic(AudioSource source)
{
    return row(source).mic;
}

void to_json(nlohmann::ordered_json& j, AudioSource source) { encode(j, source); }
void from_json(const nlohmann::ordered_json& j, AudioSource& source) { decode(j, source); }

} // namespace vantrel
