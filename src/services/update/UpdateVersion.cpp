/*
 * Reads dotted versions into numbers and ranks them; isNewer() rests on compare(), which rests on
 * parse(), and a text that does not parse passes up as an empty result.
 */
#include "services/update/UpdateVersion.h"

#include <QStringList>

#include <algorithm>

namespace vantrel::UpdateVersion {

std::optional<std::vector<unsigned long long>> parse(const QString& version)
{
    std::vector<unsigned long long> parts;
    for (const QString& part : version.trimmed().split(QLatin1Char('.'))) {
        // all_of holds for an empty range, so an empty part needs its own test.
        if (part.isEmpty() || !std::all_of(part.begin(), part.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
            return std::nullopt;
        bool ok = false;
        const unsigned long long value = part.toULongLong(&ok);
        // Digits alone can still overflow 64 bits.
        if (!ok)
            return std::nullopt;
        parts.push_back(value);
    }
    return parts;
}

std::optional<std::strong_ordering> compare(const QString& a, const QString& b)
{
    const auto left = parse(a);
    const auto right = parse(b);
    if (!left || !right)
        return std::nullopt;
    const std::size_t count = std::max(left->size(), right->size());
    for (std::size_t i = 0; i < count; ++i) {
        // For "1.2" against "1.2.1" the third pass compares 0 with 1, so the first is less.
        const unsigned long long l = i < left->size() ? (*left)[i] : 0;
        const unsigned long long r = i < right->size() ? (*right)[i] : 0;
        if (l != r)
            return l <=> r;
    }
    return std::strong_ordering::equal;
}

bool isNewer(const QString& candidate, const QString& running)
{
    const auto order = compare(candidate, running);
    return order && *order == std::strong_ordering::greater;
}

} // namespace vantrel::UpdateVersion
