// Stored form, defaults and key-event conversion of HotKeyCombo, and the key table behind
// them. No X server needed.
#include "HotKeyPrinting.h"
#include "app/HotKeyCombo.h"
#include "platform/MacKeyCodes.h"
#include "support/TempDefaults.h"

#include <gtest/gtest.h>

#include <optional>

namespace vantrel {
namespace {

// Checks how HotKeyCombo turns three stored values (key code, modifiers, display text) into a
// chord and back, and how its built-in defaults relate to the MacKeyCodes table. The load cases
// write raw values through a temporary store and call HotKeyCombo::load, which either accepts the
// pair of numbers or hands back the caller's fallback whole. The save test goes the other way and
// then loads its own output. The remaining tests tie the defaults and the named key codes to table
// entries, then run the whole table through its lookups in both directions.
constexpr quint32 kOptionCommand = 0x900;

// One stored state and the chord it must load as. An empty optional means the value is never
// written, while DefaultsValue can hold a value of the wrong type, so "missing" and "unusable" are
// separate cases.
struct StoredValues {
    const char* name;
    std::optional<DefaultsValue> keyCode;
    std::optional<DefaultsValue> modifiers;
    std::optional<DefaultsValue> display;
    // nullopt: the fallback is expected unchanged.
    std::optional<HotKeyCombo> expected;
};

class HotKeyComboLoad : public ::testing::TestWithParam<StoredValues> {};

TEST_P(HotKeyComboLoad, ReadsStoredValuesOrFallsBack)
{
    // Values go in through temp.defaults() but load() reads UserDefaults::standard(), so temp has
    // to exist before either call and live to the end of the test.
    test::TempDefaults temp;
    const StoredValues& c = GetParam();
    UserDefaults& defaults = temp.defaults();
    // An absent value is skipped rather than written as an empty one, so load() meets a key that
    // is really missing.
    if (c.keyCode)
        defaults.set("hotkey.record.keyCode", *c.keyCode);
    if (c.modifiers)
        defaults.set("hotkey.record.modifiers", *c.modifiers);
    if (c.display)
        defaults.set("hotkey.record.display", *c.display);

    // The fallback's key and text differ from the stored "Ctrl+Alt+S" case, so a result shows
    // which side each part came from. With only the display missing, key code 1 is kept and just
    // the text "Ctrl+Alt+R" is borrowed.
    const HotKeyCombo fallback{MacKeyCodes::Keys::R, kOptionCommand, "Ctrl+Alt+R"};
    EXPECT_EQ(HotKeyCombo::load("record", fallback, UserDefaults::standard()), c.expected.value_or(fallback));
}

// Numbers outside the quint32 range must be refused before narrowing: 4294967296 would wrap to key
// code 0, which is a valid key in the Shift+A case, and -1 would wrap to 4294967295, which is
// accepted when really stored. Doubles pass only when whole, so 2304.0 reads as 0x900 and 1.5 is
// refused. Text is not parsed as a number. Modifiers need at least one recognised bit, so 0x400
// alone gives the fallback. A bad display costs only the text, never the chord.
INSTANTIATE_TEST_SUITE_P(
    Cases, HotKeyComboLoad,
    ::testing::Values(StoredValues{"NothingStored", {}, {}, {}, {}},
                      StoredValues{"AllThree", qint64(1), qint64(0x900), QString("Ctrl+Alt+S"),
                                   HotKeyCombo{1, 0x900, "Ctrl+Alt+S"}},
                      StoredValues{"MissingDisplayTakesTheDefaultsText",
                                   qint64(1),
                                   qint64(0x900),
                                   {},
                                   HotKeyCombo{1, 0x900, "Ctrl+Alt+R"}},
                      StoredValues{"DisplayThatIsNotAStringTakesTheDefaultsText", qint64(1), qint64(0x900), qint64(7),
                                   HotKeyCombo{1, 0x900, "Ctrl+Alt+R"}},
                      // A bare key must never become a system-wide grab.
                      StoredValues{"KeyCodeWithoutModifiers", qint64(1), {}, QString("S"), {}},
                      StoredValues{"ZeroModifiers", qint64(1), qint64(0), QString("S"), {}},
                      StoredValues{"ModifiersNotANumber", qint64(1), QString("0x900"), QString("S"), {}},
                      StoredValues{"ModifiersWithNoneOfTheFourBits", qint64(1), qint64(0x400), QString("S"), {}},
                      StoredValues{"KeyCodeNotANumber", QString("15"), qint64(0x900), QString("x"), {}},
                      StoredValues{"KeyCodeMinusOne", qint64(-1), qint64(0x900), QString("x"), {}},
                      StoredValues{"KeyCodeTwoToThe32", qint64(4294967296LL), qint64(0x900), QString("x"), {}},
                      StoredValues{"ModifiersMinusOne", qint64(1), qint64(-1), QString("x"), {}},
                      StoredValues{"ModifiersTwoToThe32", qint64(1), qint64(4294967296LL), QString("x"), {}},
                      StoredValues{"LargestKeyCodeIsKept", qint64(4294967295LL), qint64(0x100), QString("x"),
                                   HotKeyCombo{4294967295u, 0x100, "x"}},
                      StoredValues{"WholeDoublesCount", 1.0, 2304.0, QString("x"), HotKeyCombo{1, 0x900, "x"}},
                      StoredValues{"FractionsDoNot", 1.5, qint64(0x900), QString("x"), {}},
                      StoredValues{"ShiftAloneIsAModifier", qint64(0), qint64(0x200), QString("Shift+A"),
                                   HotKeyCombo{0, 0x200, "Shift+A"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HotKeyComboStore, SaveWritesTypedValuesThatLoadBack)
{
    test::TempDefaults temp;
    // 0x1b00 is 0x1000 + 0x800 + 0x200 + 0x100, all four modifier bits at once, so a bit dropped
    // on the way to the store or back would show.
    const HotKeyCombo combo{MacKeyCodes::Keys::K, 0x1b00, "Meta+Ctrl+Alt+Shift+K"};
    combo.save("screenshot.mode.region", UserDefaults::standard());

    UserDefaults& defaults = temp.defaults();
    // The keys are spelled out here instead of being built by HotKeyCombo's helpers, which pins
    // the stored format: changing it would orphan chords already saved. The dots in the id go into
    // the key unchanged.
    EXPECT_EQ(defaults.integer("hotkey.screenshot.mode.region.keyCode"), qint64(MacKeyCodes::Keys::K));
    EXPECT_EQ(defaults.integer("hotkey.screenshot.mode.region.modifiers"), 0x1b00);
    EXPECT_EQ(defaults.string("hotkey.screenshot.mode.region.display"), QString("Meta+Ctrl+Alt+Shift+K"));
    // The fallback is a different chord, on digit 5, so a load that fell back could not pass for
    // the saved one.
    EXPECT_EQ(HotKeyCombo::load("screenshot.mode.region", HotKeyCombo::shotRegionDefault(), UserDefaults::standard()),
              combo);
}

// The macOS key codes of the number row do not follow digit order (5 is 23, 6 is 22), so the code
// has to come from the digits table and not from adding to the code of 0. Qt's digit keys do run
// in order, which is why Qt::Key_0 + digit works as the check.
TEST(HotKeyComboDefaults, DigitDefaultsUseTheNumberRowKeyCodes)
{
    for (int digit = 0; digit <= 9; ++digit) {
        const HotKeyCombo combo = HotKeyCombo::optionCommandDigit(digit);
        EXPECT_EQ(combo.keyCode, MacKeyCodes::Keys::digits[digit]) << digit;
        const MacKeyCodes::Key* key = MacKeyCodes::find(combo.keyCode);
        ASSERT_NE(key, nullptr) << digit;
        EXPECT_EQ(key->qtKey, Qt::Key_0 + digit) << digit;
        // The keypad digits report the same Qt key as the number row, so the qtKey check alone
        // would accept a keypad code.
        EXPECT_FALSE(key->keypad) << digit;
        EXPECT_EQ(combo.carbonModifiers, kOptionCommand) << digit;
        EXPECT_EQ(combo.display, QString("Ctrl+Alt+%1").arg(digit)) << digit;
    }
}

TEST(HotKeyComboDefaults, RegistryDefaultsAndTheirDisplayTexts)
{
    // Each row names the expected key code and text separately from the call that builds the
    // chord, so a wrong key and a wrong label fail on their own lines.
    const struct {
        HotKeyCombo combo;
        quint32 keyCode;
        const char* display;
    } cases[] = {
        {HotKeyCombo::make(MacKeyCodes::Keys::R, kOptionCommand), MacKeyCodes::Keys::R, "Ctrl+Alt+R"},
        {HotKeyCombo::make(MacKeyCodes::Keys::A, kOptionCommand), MacKeyCodes::Keys::A, "Ctrl+Alt+A"},
        {HotKeyCombo::make(MacKeyCodes::Keys::S, kOptionCommand), MacKeyCodes::Keys::S, "Ctrl+Alt+S"},
        {HotKeyCombo::cancelAllDefault(), MacKeyCodes::Keys::Digit0, "Ctrl+Alt+0"},
        {HotKeyCombo::recordDisplayDefault(), MacKeyCodes::Keys::Digit1, "Ctrl+Alt+1"},
        {HotKeyCombo::recordRegionDefault(), MacKeyCodes::Keys::Digit2, "Ctrl+Alt+2"},
        {HotKeyCombo::recordWindowDefault(), MacKeyCodes::Keys::Digit3, "Ctrl+Alt+3"},
        {HotKeyCombo::shotFullScreenDefault(), MacKeyCodes::Keys::Digit4, "Ctrl+Alt+4"},
        {HotKeyCombo::shotRegionDefault(), MacKeyCodes::Keys::Digit5, "Ctrl+Alt+5"},
        {HotKeyCombo::shotWindowDefault(), MacKeyCodes::Keys::Digit6, "Ctrl+Alt+6"},
        {HotKeyCombo::optionCommandR(), MacKeyCodes::Keys::R, "Ctrl+Alt+R"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.combo.keyCode, c.keyCode) << c.display;
        EXPECT_EQ(c.combo.carbonModifiers, kOptionCommand) << c.display;
        EXPECT_EQ(c.combo.display, QString(c.display));
    }
}

// The named key codes the defaults and tests use are the keys their names say.
TEST(MacKeyCodesTable, NamedKeyCodesAreTheirKeys)
{
    namespace K = MacKeyCodes::Keys;
    // Keypad1 and Digit1 both map to Qt::Key_1, and only the keypad flag tells the two rows apart.
    const struct {
        quint32 keyCode;
        Qt::Key qtKey;
        bool keypad;
    } cases[] = {
        {K::A, Qt::Key_A, false},           {K::S, Qt::Key_S, false},      {K::D, Qt::Key_D, false},
        {K::F, Qt::Key_F, false},           {K::H, Qt::Key_H, false},      {K::G, Qt::Key_G, false},
        {K::Z, Qt::Key_Z, false},           {K::X, Qt::Key_X, false},      {K::C, Qt::Key_C, false},
        {K::V, Qt::Key_V, false},           {K::B, Qt::Key_B, false},      {K::Q, Qt::Key_Q, false},
        {K::W, Qt::Key_W, false},           {K::E, Qt::Key_E, false},      {K::R, Qt::Key_R, false},
        {K::Y, Qt::Key_Y, false},           {K::T, Qt::Key_T, false},      {K::O, Qt::Key_O, false},
        {K::U, Qt::Key_U, false},           {K::I, Qt::Key_I, false},      {K::P, Qt::Key_P, false},
        {K::L, Qt::Key_L, false},           {K::J, Qt::Key_J, false},      {K::K, Qt::Key_K, false},
        {K::N, Qt::Key_N, false},           {K::M, Qt::Key_M, false},      {K::Digit0, Qt::Key_0, false},
        {K::Digit1, Qt::Key_1, false},      {K::Digit2, Qt::Key_2, false}, {K::Digit3, Qt::Key_3, false},
        {K::Digit4, Qt::Key_4, false},      {K::Digit5, Qt::Key_5, false}, {K::Digit6, Qt::Key_6, false},
        {K::Digit7, Qt::Key_7, false},      {K::Digit8, Qt::Key_8, false}, {K::Digit9, Qt::Key_9, false},
        {K::Return, Qt::Key_Return, false}, {K::Tab, Qt::Key_Tab, false},  {K::Space, Qt::Key_Space, false},
        {K::Escape, Qt::Key_Escape, false}, {K::F1, Qt::Key_F1, false},    {K::Keypad1, Qt::Key_1, true},
    };
    for (const auto& c : cases) {
        const MacKeyCodes::Key* key = MacKeyCodes::find(c.keyCode);
        // A fatal check, because the lines below dereference key.
        ASSERT_NE(key, nullptr) << c.keyCode;
        EXPECT_EQ(key->qtKey, c.qtKey) << c.keyCode;
        EXPECT_EQ(key->keypad, c.keypad) << c.keyCode;
    }
}

// Every key of the table can be recorded from the key Qt reports for it, and shown.
TEST(MacKeyCodesTable, EveryKeyRoundTripsThroughQt)
{
    for (const MacKeyCodes::Key& key : MacKeyCodes::table()) {
        // The Qt key and keypad flag together must identify one entry. If two entries shared the
        // pair, at least one of them would come back with the other's key code.
        EXPECT_EQ(MacKeyCodes::fromQtKey(key.qtKey, key.keypad), key.macKeyCode) << key.macKeyCode;
        // Compares addresses, so find() has to return the table's own entry, and table() must give
        // access to that same storage rather than a copy.
        EXPECT_EQ(MacKeyCodes::find(key.macKeyCode), &key);
        EXPECT_FALSE(MacKeyCodes::displayText(key.macKeyCode, 0x100).isEmpty()) << key.macKeyCode;
    }
    // Key code 10 has no entry: the lookup gives null, and the display text is empty even with
    // modifiers that are valid.
    EXPECT_EQ(MacKeyCodes::find(10), nullptr);
    EXPECT_TRUE(MacKeyCodes::displayText(10, 0x900).isEmpty());
}

} // namespace
} // namespace vantrel
