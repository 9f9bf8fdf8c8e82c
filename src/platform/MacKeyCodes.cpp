#include "platform/MacKeyCodes.h"

#include <QKeyCombination>
#include <QKeySequence>

#include <algorithm>
#include <array>

namespace vantrel::MacKeyCodes {
namespace {

// Virtual key codes follow the physical ANSI layout, so the digit row is not in numeric
// order (0..9 are 29, 18, 19, 20, 21, 23, 22, 26, 28, 25).
constexpr auto keys = std::to_array<Key>({
    {0, 0x61, Qt::Key_A, false},
    {1, 0x73, Qt::Key_S, false},
    {2, 0x64, Qt::Key_D, false},
    {3, 0x66, Qt::Key_F, false},
    {4, 0x68, Qt::Key_H, false},
    {5, 0x67, Qt::Key_G, false},
    {6, 0x7a, Qt::Key_Z, false},
    {7, 0x78, Qt::Key_X, false},
    {8, 0x63, Qt::Key_C, false},
    {9, 0x76, Qt::Key_V, false},
    {11, 0x62, Qt::Key_B, false},
    {12, 0x71, Qt::Key_Q, false},
    {13, 0x77, Qt::Key_W, false},
    {14, 0x65, Qt::Key_E, false},
    {15, 0x72, Qt::Key_R, false},
    {16, 0x79, Qt::Key_Y, false},
    {17, 0x74, Qt::Key_T, false},
    {18, 0x31, Qt::Key_1, false},
    {19, 0x32, Qt::Key_2, false},
    {20, 0x33, Qt::Key_3, false},
    {21, 0x34, Qt::Key_4, false},
    {22, 0x36, Qt::Key_6, false},
    {23, 0x35, Qt::Key_5, false},
    {24, 0x3d, Qt::Key_Equal, false},
    {25, 0x39, Qt::Key_9, false},
    {26, 0x37, Qt::Key_7, false},
    {27, 0x2d, Qt::Key_Minus, false},
    {28, 0x38, Qt::Key_8, false},
    {29, 0x30, Qt::Key_0, false},
    {30, 0x5d, Qt::Key_BracketRight, false},
    {31, 0x6f, Qt::Key_O, false},
    {32, 0x75, Qt::Key_U, false},
    {33, 0x5b, Qt::Key_BracketLeft, false},
    {34, 0x69, Qt::Key_I, false},
    {35, 0x70, Qt::Key_P, false},
    {36, 0xff0d, Qt::Key_Return, false},
    {37, 0x6c, Qt::Key_L, false},
    {38, 0x6a, Qt::Key_J, false},
    {39, 0x27, Qt::Key_Apostrophe, false},
    {40, 0x6b, Qt::Key_K, false},
    {41, 0x3b, Qt::Key_Semicolon, false},
    {42, 0x5c, Qt::Key_Backslash, false},
    {43, 0x2c, Qt::Key_Comma, false},
    {44, 0x2f, Qt::Key_Slash, false},
    {45, 0x6e, Qt::Key_N, false},
    {46, 0x6d, Qt::Key_M, false},
    {47, 0x2e, Qt::Key_Period, false},
    {48, 0xff09, Qt::Key_Tab, false},
    {49, 0x20, Qt::Key_Space, false},
    {50, 0x60, Qt::Key_QuoteLeft, false},
    {51, 0xff08, Qt::Key_Backspace, false}, // "Delete" on the original keyboards
    {53, 0xff1b, Qt::Key_Escape, false},
    {64, 0xffce, Qt::Key_F17, false},
    {65, 0xffae, Qt::Key_Period, true},
    {67, 0xffaa, Qt::Key_Asterisk, true},
    {69, 0xffab, Qt::Key_Plus, true},
    {75, 0xffaf, Qt::Key_Slash, true},
    {76, 0xff8d, Qt::Key_Enter, true},
    {78, 0xffad, Qt::Key_Minus, true},
    {79, 0xffcf, Qt::Key_F18, false},
    {80, 0xffd0, Qt::Key_F19, false},
    {81, 0xffbd, Qt::Key_Equal, true},
    {82, 0xffb0, Qt::Key_0, true},
    {83, 0xffb1, Qt::Key_1, true},
    {84, 0xffb2, Qt::Key_2, true},
    {85, 0xffb3, Qt::Key_3, true},
    {86, 0xffb4, Qt::Key_4, true},
    {87, 0xffb5, Qt::Key_5, true},
    {88, 0xffb6, Qt::Key_6, true},
    {89, 0xffb7, Qt::Key_7, true},
    {90, 0xffd1, Qt::Key_F20, false},
    {91, 0xffb8, Qt::Key_8, true},
    {92, 0xffb9, Qt::Key_9, true},
    {96, 0xffc2, Qt::Key_F5, false},
    {97, 0xffc3, Qt::Key_F6, false},
    {98, 0xffc4, Qt::Key_F7, false},
    {99, 0xffc0, Qt::Key_F3, false},
    {100, 0xffc5, Qt::Key_F8, false},
    {101, 0xffc6, Qt::Key_F9, false},
    {103, 0xffc8, Qt::Key_F11, false},
    {105, 0xffca, Qt::Key_F13, false},
    {106, 0xffcd, Qt::Key_F16, false},
    {107, 0xffcb, Qt::Key_F14, false},
    {109, 0xffc7, Qt::Key_F10, false},
    {111, 0xffc9, Qt::Key_F12, false},
    {113, 0xffcc, Qt::Key_F15, false},
    {114, 0xff63, Qt::Key_Insert, false}, // "Help" sits where PC keyboards have Insert
    {115, 0xff50, Qt::Key_Home, false},
    {116, 0xff55, Qt::Key_PageUp, false},
    {117, 0xffff, Qt::Key_Delete, false}, // forward delete
    {118, 0xffc1, Qt::Key_F4, false},
    {119, 0xff57, Qt::Key_End, false},
    {120, 0xffbf, Qt::Key_F2, false},
    {121, 0xff56, Qt::Key_PageDown, false},
    {122, 0xffbe, Qt::Key_F1, false},
    {123, 0xff51, Qt::Key_Left, false},
    {124, 0xff53, Qt::Key_Right, false},
    {125, 0xff54, Qt::Key_Down, false},
    {126, 0xff52, Qt::Key_Up, false},
});

static_assert(std::ranges::is_sorted(keys, {}, &Key::macKeyCode));

struct ShiftedSymbol {
    Qt::Key qtKey;
    quint32 macKeyCode;
};

// What the US layout puts on the shifted level of the keys above.
constexpr auto shiftedSymbols = std::to_array<ShiftedSymbol>({
    {Qt::Key_Exclam, 18},     {Qt::Key_At, 19},          {Qt::Key_NumberSign, 20}, {Qt::Key_Dollar, 21},
    {Qt::Key_Percent, 23},    {Qt::Key_AsciiCircum, 22}, {Qt::Key_Ampersand, 26},  {Qt::Key_Asterisk, 28},
    {Qt::Key_ParenLeft, 25},  {Qt::Key_ParenRight, 29},  {Qt::Key_Underscore, 27}, {Qt::Key_Plus, 24},
    {Qt::Key_BraceLeft, 33},  {Qt::Key_BraceRight, 30},  {Qt::Key_Bar, 42},        {Qt::Key_Colon, 41},
    {Qt::Key_QuoteDbl, 39},   {Qt::Key_Less, 43},        {Qt::Key_Greater, 47},    {Qt::Key_Question, 44},
    {Qt::Key_AsciiTilde, 50}, {Qt::Key_Backtab, 48},
});

} // namespace

std::span<const Key> table()
{
    return keys;
}

const Key* find(quint32 macKeyCode)
{
    const auto it = std::ranges::lower_bound(keys, macKeyCode, {}, &Key::macKeyCode);
    return it != keys.end() && it->macKeyCode == macKeyCode ? &*it : nullptr;
}

std::optional<quint32> fromQtKey(int qtKey, bool keypad)
{
    for (const Key& key : keys) {
        if (key.qtKey == qtKey && key.keypad == keypad)
            return key.macKeyCode;
    }
    if (!keypad) {
        for (const ShiftedSymbol& symbol : shiftedSymbols) {
            if (symbol.qtKey == qtKey)
                return symbol.macKeyCode;
        }
    }
    return std::nullopt;
}

Qt::KeyboardModifiers qtModifiers(quint32 mask)
{
    Qt::KeyboardModifiers modifiers;
    if (mask & commandMask)
        modifiers |= Qt::ControlModifier;
    if (mask & optionMask)
        modifiers |= Qt::AltModifier;
    if (mask & controlMask)
        modifiers |= Qt::MetaModifier;
    if (mask & shiftMask)
        modifiers |= Qt::ShiftModifier;
    return modifiers;
}

quint32 carbonModifiers(Qt::KeyboardModifiers modifiers)
{
    quint32 mask = 0;
    if (modifiers & Qt::ControlModifier)
        mask |= commandMask;
    if (modifiers & Qt::AltModifier)
        mask |= optionMask;
    if (modifiers & Qt::MetaModifier)
        mask |= controlMask;
    if (modifiers & Qt::ShiftModifier)
        mask |= shiftMask;
    return mask;
}

QString displayText(quint32 macKeyCode, quint32 mask)
{
    const Key* key = find(macKeyCode);
    if (!key)
        return {};
    Qt::KeyboardModifiers modifiers = qtModifiers(mask);
    if (key->keypad)
        modifiers |= Qt::KeypadModifier;
    return QKeySequence(QKeyCombination(modifiers, key->qtKey)).toString(QKeySequence::NativeText);
}

} // namespace vantrel::MacKeyCodes
