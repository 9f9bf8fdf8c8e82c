#pragma once

#include "core/JsonCoding.h"

#include <QCoreApplication>
#include <QLatin1String>
#include <QString>
#include <QStringView>

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

namespace vantrel {

// The one spelling of "the case whose stored name is `raw`" for every enumeration: each
// enumeration specialises it next to its table (usually as `table.fromRawValue(raw)`); any
// other text gives nothing.
template <class E> std::optional<E> fromRawValue(QStringView raw);

namespace jsoncoding {

// An enumeration stored as its raw value: a string that names one case exactly.
template <class E, class J> E enumValue(const J& j, const char* key)
{
    const QString raw = string(j, key);
    if (const auto value = vantrel::fromRawValue<E>(raw))
        return *value;
    fail(std::string("\"") + key + "\": \"" + raw.toStdString() + "\" names no case");
}

} // namespace jsoncoding

// Nothing beyond the name, label and symbol.
struct NoEnumExtra {
    friend constexpr bool operator==(NoEnumExtra, NoEnumExtra) = default;
};

// One case of an enumeration as the user and the stored records see it.
template <class E, class Extra = NoEnumExtra> struct EnumRow {
    E value;
    // The stored name, used in JSON and in the user defaults.
    const char* raw;
    // The display label's source text (marked with QT_TRANSLATE_NOOP in the table's
    // context); nullptr for an enumeration the user never sees by name.
    const char* label = nullptr;
    // The symbol name of the case's icon; nullptr where the case has none.
    const char* symbol = nullptr;
    // Whatever else the enumeration keeps per case (a size, a group, a flag ...).
    Extra extra = {};
};

namespace enumtable_detail {
// Not constexpr: reaching it while a table is built at compile time (rows out of order,
// a missing or repeated stored name) stops the build.
inline void invalidRows() {}
} // namespace enumtable_detail

// The one table behind an enumeration's stored names, display labels, icons and JSON form.
// The rows are listed in the order of the enumeration's values (0, 1, 2 ...), each
// with a distinct stored name; a table whose rows break either rule does not compile when
// it is declared constexpr.
//
//   constexpr EnumTable<WebcamSize, 3, double> table{"WebcamSize", "cameraSize", {{
//       //: Webcam size
//       {WebcamSize::small, "small", QT_TRANSLATE_NOOP("WebcamSize", "Small"), nullptr, 0.15},
//       ...
//   }}};
//   QString rawValue(WebcamSize value) { return table.rawValue(value); }
template <class E, std::size_t N, class Extra = NoEnumExtra> class EnumTable {
public:
    using Row = EnumRow<E, Extra>;

    // `context` is the translation context of the labels; `jsonKey` names the value in the
    // message of a failed decode.
    constexpr EnumTable(const char* context, const char* jsonKey, std::array<Row, N> rows)
        : context_(context), jsonKey_(jsonKey), rows_(rows)
    {
        for (std::size_t i = 0; i < N; ++i) {
            if (static_cast<std::size_t>(rows_[i].value) != i || rows_[i].raw == nullptr)
                enumtable_detail::invalidRows();
            for (std::size_t k = 0; k < i; ++k) {
                if (std::string_view(rows_[k].raw) == std::string_view(rows_[i].raw))
                    enumtable_detail::invalidRows();
            }
        }
    }

    static constexpr std::size_t size() { return N; }
    constexpr const std::array<Row, N>& rows() const { return rows_; }
    constexpr const Row& row(E value) const { return rows_[static_cast<std::size_t>(value)]; }

    // Every case in the order of the table.
    constexpr std::array<E, N> values() const
    {
        std::array<E, N> all{};
        for (std::size_t i = 0; i < N; ++i)
            all[i] = rows_[i].value;
        return all;
    }

    QString rawValue(E value) const { return QString::fromLatin1(row(value).raw); }

    // The case whose stored name is exactly `raw` (case-sensitive); none for any other text.
    std::optional<E> fromRawValue(QStringView raw) const
    {
        for (const Row& r : rows_) {
            if (raw == QLatin1String(r.raw))
                return r.value;
        }
        return std::nullopt;
    }

    // The localised label; empty for a case without one.
    QString label(E value) const
    {
        const char* source = row(value).label;
        return source ? QCoreApplication::translate(context_, source) : QString();
    }

    // The icon's symbol name; empty for a case without one.
    QString symbol(E value) const
    {
        const char* name = row(value).symbol;
        return name ? QString::fromLatin1(name) : QString();
    }

    constexpr const Extra& extra(E value) const { return row(value).extra; }

    // JSON: the stored name as a string. Decoding anything else (another string, another
    // kind of value) throws the JSON exception the record readers turn into their defaults.
    template <class J> void toJson(J& j, E value) const { j = row(value).raw; }

    template <class J> E fromJson(const J& j) const
    {
        const QString raw = jsoncoding::string(j, jsonKey_);
        if (const auto value = fromRawValue(raw))
            return *value;
        jsoncoding::fail(std::string("\"") + jsonKey_ + "\": \"" + raw.toStdString() + "\" names no case");
    }

private:
    const char* context_;
    const char* jsonKey_;
    std::array<Row, N> rows_;
};

} // namespace vantrel
