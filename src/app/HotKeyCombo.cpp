/*
 * Builds hot key combinations and moves them to and from the user defaults. load() accepts a
 * stored combination only if both numbers pass storedUInt32() and the mask holds a chord modifier;
 * otherwise it returns the fallback whole, never mixing stored and default keys. save() writes the
 * same three entries that load() reads.
 */
#include "app/HotKeyCombo.h"

#include "platform/MacKeyCodes.h"
#include "platform/UserDefaults.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <variant>

namespace vantrel {
namespace {

// The masks are declared in two places and combinations pass between them as bare numbers, so a
// difference must stop the build.
static_assert(HotKeyCombo::commandMask == MacKeyCodes::commandMask);
static_assert(HotKeyCombo::shiftMask == MacKeyCodes::shiftMask);
static_assert(HotKeyCombo::optionMask == MacKeyCodes::optionMask);
static_assert(HotKeyCombo::controlMask == MacKeyCodes::controlMask);

// A stored whole number in the unsigned 32-bit range. Integers and whole doubles count;
// anything else (a string, a Bool, a fraction, a number out of range) does not.
std::optional<quint32> storedUInt32(const UserDefaults& defaults, const QString& key)
{
    const std::optional<DefaultsValue> value = defaults.object(key);
    if (!value)
        return std::nullopt;
    constexpr auto max = qint64(std::numeric_limits<quint32>::max());
    if (const auto* integer = std::get_if<qint64>(&*value)) {
        if (*integer < 0 || *integer > max)
            return std::nullopt;
        return quint32(*integer);
    }
    if (const auto* real = std::get_if<double>(&*value)) {
        // The range is tested before the cast because converting an out-of-range double to an
        // integer is undefined. 15.0 gives 15, while 15.5, -1.0 and NaN give nothing.
        if (!std::isfinite(*real) || *real != std::trunc(*real) || *real < 0 || *real > double(max))
            return std::nullopt;
        return quint32(*real);
    }
    return std::nullopt;
}

} // namespace

HotKeyCombo HotKeyCombo::make(quint32 keyCode, quint32 carbonModifiers)
{
    return {keyCode, carbonModifiers, MacKeyCodes::displayText(keyCode, carbonModifiers)};
}

HotKeyCombo HotKeyCombo::load(const QString& id, const HotKeyCombo& fallback, const UserDefaults& defaults)
{
    if (!defaults.contains(keyCodeKey(id)))
        return fallback;
    const std::optional<quint32> keyCode = storedUInt32(defaults, keyCodeKey(id));
    const std::optional<quint32> modifiers = storedUInt32(defaults, modifiersKey(id));
    // Testing against the chord mask, not against zero, also rejects a value whose set bits are
    // all outside it.
    if (!keyCode || !modifiers || (*modifiers & MacKeyCodes::chordModifierMask) == 0)
        return fallback;
    // The stored text is used as it stands and is not rebuilt from the key code.
    return {*keyCode, *modifiers, defaults.string(displayKey(id)).value_or(fallback.display)};
}

void HotKeyCombo::save(const QString& id, UserDefaults& defaults) const
{
    defaults.set(keyCodeKey(id), qint64(keyCode));
    defaults.set(modifiersKey(id), qint64(carbonModifiers));
    defaults.set(displayKey(id), display);
}

HotKeyCombo HotKeyCombo::optionCommandDigit(int digit)
{
    Q_ASSERT(digit >= 0 && digit <= 9);
    // The assertion disappears in release builds, so the clamp keeps the index inside the table:
    // 12 would give the key for 9.
    const quint32 keyCode = MacKeyCodes::Keys::digits[size_t(std::clamp(digit, 0, 9))];
    return make(keyCode, optionCommandMask);
}

} // namespace vantrel
