/*
 * Answers what an audio choice is called, how it is stored and which tracks it asks for, from one
 * compile-time table. The free functions and the JSON pair hold no logic of their own and forward
 * to that table. A new choice therefore needs a row here, a larger table size and an entry in
 * allAudioSources.
 */
#include "media/AudioSource.h"

#include "core/EnumTable.h"

namespace vantrel {
namespace {

// The tracks a source asks for.
struct Tracks {
    bool system;
    bool mic;
};

constexpr EnumTable<AudioSource, 4, Tracks> audioSourceTable{
    "AudioSource",
    "audioSource",
    {{
        //: Audio source
        {AudioSource::none, "none", QT_TRANSLATE_NOOP("AudioSource", "No audio"), nullptr, {false, false}},
        //: Audio source
        {AudioSource::system, "system", QT_TRANSLATE_NOOP("AudioSource", "System audio"), nullptr, {true, false}},
        //: Audio source
        {AudioSource::microphone, "microphone", QT_TRANSLATE_NOOP("AudioSource", "Microphone"), nullptr, {false, true}},
        //: Audio source
        {AudioSource::both, "both", QT_TRANSLATE_NOOP("AudioSource", "System + microphone"), nullptr, {true, true}},
    }}};
// Breaks the build when the rows and allAudioSources differ in content or order.
static_assert(audioSourceTable.values() == allAudioSources);

} // namespace

QString rawValue(AudioSource source)
{
    return audioSourceTable.rawValue(source);
}
template <> std::optional<AudioSource> fromRawValue<AudioSource>(QStringView raw)
{
    return audioSourceTable.fromRawValue(raw);
}
QString label(AudioSource source)
{
    return audioSourceTable.label(source);
}
bool wantsSystem(AudioSource source)
{
    // The row of `both` holds {true, true}, so wantsMic() is true for it too.
    return audioSourceTable.extra(source).system;
}
bool wantsMic(AudioSource source)
{
    return audioSourceTable.extra(source).mic;
}

void to_json(nlohmann::ordered_json& j, AudioSource source)
{
    audioSourceTable.toJson(j, source);
}
void from_json(const nlohmann::ordered_json& j, AudioSource& source)
{
    source = audioSourceTable.fromJson(j);
}

} // namespace vantrel
