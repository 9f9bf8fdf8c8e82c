#pragma once

#include "core/EnumTable.h"

#include <QString>
#include <QStringView>

#include <nlohmann/json.hpp>

#include <array>
#include <optional>

namespace vantrel {

// Which audio tracks a recording gets. Persists as its raw value.
enum class AudioSource {
    none,
    system,
    microphone,
    both,
};

inline constexpr std::array<AudioSource, 4> allAudioSources{
    AudioSource::none,
    AudioSource::system,
    AudioSource::microphone,
    AudioSource::both,
};

QString rawValue(AudioSource source);
template <> std::optional<AudioSource> fromRawValue<AudioSource>(QStringView raw);
// "No audio", "System audio", "Microphone", "System + microphone", localised.
QString label(AudioSource source);
// True for `system` and `both`.
bool wantsSystem(AudioSource source);
// True for `microphone` and `both`.
bool wantsMic(AudioSource source);

void to_json(nlohmann::ordered_json& j, AudioSource source);
void from_json(const nlohmann::ordered_json& j, AudioSource& source);

} // namespace vantrel
