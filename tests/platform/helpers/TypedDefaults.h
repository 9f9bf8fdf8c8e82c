#pragma once

#include "platform/UserDefaults.h"

#include <cmath>
#include <limits>
#include <vector>

namespace vantrel::test {

// Equal values of the same kind; NaN equals NaN here.
inline bool sameValue(const DefaultsValue& a, const DefaultsValue& b)
{
    if (a.index() != b.index())
        return false;
    if (const double* x = std::get_if<double>(&a)) {
        const double y = std::get<double>(b);
        return (std::isnan(*x) && std::isnan(y)) || *x == y;
    }
    return a == b;
}

struct TypedCase {
    const char* key;
    DefaultsValue value;
};

// Values chosen so that a store losing kinds would mix them up: false and 0, 1 and 1.0,
// text that looks like a number, bytes that look like text, and the extremes.
inline const std::vector<TypedCase>& typedCases()
{
    static const std::vector<TypedCase> cases{
        {"bool.true", true},
        {"bool.false", false},
        {"int.zero", qint64{0}},
        {"int.one", qint64{1}},
        {"int.min", std::numeric_limits<qint64>::min()},
        {"int.max", std::numeric_limits<qint64>::max()},
        {"double.one", 1.0},
        {"double.tenth", 0.1},
        {"double.tiny", 5e-324},
        {"double.nan", std::numeric_limits<double>::quiet_NaN()},
        {"double.inf", std::numeric_limits<double>::infinity()},
        {"double.-inf", -std::numeric_limits<double>::infinity()},
        {"string.empty", QString()},
        {"string.number", QStringLiteral("1")},
        {"string.true", QStringLiteral("true")},
        {"string.unicode", QStringLiteral("Thư mục “ảnh” 📷\n\t\"x\"")},
        {"data.empty", QByteArray()},
        {"data.text", QByteArray("hello")},
        {"data.binary", QByteArray::fromHex("00ff80fe0a0d")},
        {"key with spaces/and \"quotes\"", QStringLiteral("v")},
    };
    return cases;
}

} // namespace vantrel::test
