#pragma once

#include <QString>

#include <compare>
#include <optional>
#include <vector>

namespace vantrel::UpdateVersion {

// A version's numeric parts: "1.10.2" → {1, 10, 2}. None when a part is empty or not a
// plain decimal number ("1.2-beta", "1..2", "").
std::optional<std::vector<unsigned long long>> parse(const QString& version);

// Compares part by part as numbers, a missing part counting as 0: "1.10" > "1.9",
// "1.0" == "1". None when either side does not parse.
std::optional<std::strong_ordering> compare(const QString& a, const QString& b);

// Whether `candidate` is a newer version than `running`; false when either does not parse.
bool isNewer(const QString& candidate, const QString& running);

} // namespace vantrel::UpdateVersion
