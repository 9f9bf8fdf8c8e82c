/*
 * Runs the formatter's display() over a table of key presses, each given as a keysym, modifier
 * flags and the characters typed, and compares the text to show. The rows cover named keys,
 * chords, and input that yields nothing. The function is called with plain values, so no X server
 * or keyboard is involved.
 */
#include "capture/KeystrokeFormatter.h"

#include <gtest/gtest.h>

namespace vantrel {
namespace {

using namespace KeystrokeFormatter;
using namespace Qt::Literals::StringLiterals;

struct Case {
    const char* name;
    uint32_t keysym;
    uint64_t flags;
    QString characters;
    // Empty when the press should show nothing, which is distinct from showing an empty string.
    std::optional<QString> expected;
};

TEST(KeystrokeFormatter, SpecialKeysAndChordsInLinuxForm)
{
    const uint64_t all = ctrlFlag | altFlag | shiftFlag | superFlag;
    // Named keys are chosen by keysym even when they type something: Return sends a carriage
    // return but shows its symbol. Otherwise the text comes from the characters, not the keysym,
    // so 0x61 with "xy" gives "x". Ctrl, Alt or Super turns a letter into an upper-cased chord
    // with prefixes in a fixed order, however the flags were combined. Shift on its own adds no
    // prefix to a typed character, which already reflects it, but does to a named key such as Up.
    const Case cases[] = {
        {"plain letter", 0x61, 0, u"a"_s, u"a"_s},
        {"ctrl letter upper-cased", 0x63, ctrlFlag, u"c"_s, u"Ctrl+C"_s},
        {"shift alone shows the shifted character only", 0x41, shiftFlag, u"A"_s, u"A"_s},
        {"shift with a digit row symbol", 0x21, shiftFlag, u"!"_s, u"!"_s},
        {"shortcut keeps shift", 0x61, ctrlFlag | shiftFlag, u"A"_s, u"Ctrl+Shift+A"_s},
        {"modifiers in Qt order", 0x78, superFlag | shiftFlag | altFlag | ctrlFlag, u"x"_s,
         u"Ctrl+Alt+Shift+Super+X"_s},
        {"alt is a shortcut", 0x66, altFlag, u"f"_s, u"Alt+F"_s},
        {"super is a shortcut", 0x6c, superFlag, u"l"_s, u"Super+L"_s},
        {"return", 0xff0d, 0, u"\r"_s, u"\u21A9"_s},
        {"keypad enter", 0xff8d, 0, u"\r"_s, u"Enter"_s},
        {"tab", 0xff09, 0, u"\t"_s, u"\u21E5"_s},
        {"shift tab keeps shift", 0xfe20, shiftFlag, u"\t"_s, u"Shift+\u21E5"_s},
        {"space", 0x20, 0, u" "_s, u"\u2423"_s},
        {"backspace", 0xff08, 0, u"\b"_s, u"\u232B"_s},
        {"forward delete", 0xffff, 0, u"\x7f"_s, u"\u2326"_s},
        {"escape", 0xff1b, 0, u"\x1b"_s, u"\u238B"_s},
        {"left", 0xff51, 0, QString(), u"\u2190"_s},
        {"right", 0xff53, 0, QString(), u"\u2192"_s},
        {"down", 0xff54, 0, QString(), u"\u2193"_s},
        {"up", 0xff52, shiftFlag, QString(), u"Shift+\u2191"_s},
        {"keypad arrow", 0xff96, 0, QString(), u"\u2190"_s},
        {"home", 0xff50, 0, QString(), u"Home"_s},
        {"end", 0xff57, ctrlFlag, QString(), u"Ctrl+End"_s},
        {"page up", 0xff55, 0, QString(), u"PgUp"_s},
        {"page down", 0xff56, 0, QString(), u"PgDown"_s},
        {"F1", 0xffbe, 0, QString(), u"F1"_s},
        {"every modifier with F5", 0xffc2, all, QString(), u"Ctrl+Alt+Shift+Super+F5"_s},
        {"F12", 0xffc9, 0, QString(), u"F12"_s},
        {"control characters only", 0x1234, 0, u"\x01\x02"_s, std::nullopt},
        {"nothing typed (a modifier key)", 0xffe3, ctrlFlag, QString(), std::nullopt},
        {"leading control character skipped", 0x61, 0,
         u"\x01"
         "b"_s,
         u"b"_s},
        {"first of several characters", 0x61, 0, u"xy"_s, u"x"_s},
        {"accented letter", 0xe9, 0, u"é"_s, u"é"_s},
        {"accented letter with ctrl", 0xe9, ctrlFlag, u"é"_s, u"Ctrl+É"_s},
        {"a surrogate pair stays whole", 0x0101f600, 0, u"\U0001F600"_s, u"\U0001F600"_s},
    };
    for (const Case& c : cases) {
        // Adds the row's name to a failure message, since all rows share one expectation.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(display(c.keysym, c.flags, c.characters), c.expected);
    }
}

} // namespace
} // namespace vantrel
