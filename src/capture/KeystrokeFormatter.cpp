/*
 * Turns a keysym, modifier bits and typed characters into one label. display() tries the fixed
 * symbol table first, falls back to the first visible grapheme cluster of the characters, and puts
 * the modifier names in front. The only shared state is that table, which is constant once built,
 * so calls from several threads need no lock.
 */
#include "capture/KeystrokeFormatter.h"

#include <QTextBoundaryFinder>

#include <unordered_map>

namespace vantrel::KeystrokeFormatter {
namespace {

// X keysym → what the pill shows. Built once, on first use.
const std::unordered_map<uint32_t, const char*>& specialKeys()
{
    // C++ guarantees that a function-local static is built once even if two threads arrive
    // together.
    static const std::unordered_map<uint32_t, const char*> table = {
        {0xff0d, "\u21A9"}, // Return
        {0xff8d, "Enter"},  // KP_Enter
        {0xff09, "\u21E5"}, // Tab
        {0xfe20, "\u21E5"}, // ISO_Left_Tab (Shift+Tab)
        {0x0020, "\u2423"}, // space
        {0xff80, "\u2423"}, // KP_Space
        {0xff08, "\u232B"}, // BackSpace
        {0xffff, "\u2326"}, // Delete
        {0xff9f, "\u2326"}, // KP_Delete
        {0xff1b, "\u238B"}, // Escape
        {0xff51, "\u2190"}, // Left
        {0xff96, "\u2190"}, // KP_Left
        {0xff53, "\u2192"}, // Right
        {0xff98, "\u2192"}, // KP_Right
        {0xff54, "\u2193"}, // Down
        {0xff99, "\u2193"}, // KP_Down
        {0xff52, "\u2191"}, // Up
        {0xff97, "\u2191"}, // KP_Up
        {0xff50, "Home"},   // Home
        {0xff95, "Home"},   // KP_Home
        {0xff57, "End"},    // End
        {0xff9c, "End"},    // KP_End
        {0xff55, "PgUp"},   // Prior
        {0xff9a, "PgUp"},   // KP_Prior
        {0xff56, "PgDown"}, // Next
        {0xff9b, "PgDown"}, // KP_Next
        {0xffbe, "F1"},     {0xffbf, "F2"}, {0xffc0, "F3"}, {0xffc1, "F4"},  {0xffc2, "F5"},  {0xffc3, "F6"},
        {0xffc4, "F7"},     {0xffc5, "F8"}, {0xffc6, "F9"}, {0xffc7, "F10"}, {0xffc8, "F11"}, {0xffc9, "F12"},
    };
    return table;
}

// Also true for an empty string. The test goes by UTF-16 unit; a surrogate is neither control nor
// format, so an emoji counts as visible.
bool isControl(const QString& grapheme)
{
    for (const QChar c : grapheme) {
        const QChar::Category category = c.category();
        if (category != QChar::Other_Control && category != QChar::Other_Format)
            return false;
    }
    return true;
}

// The first grapheme cluster of `characters` that is not made of control characters alone.
QString firstVisibleCharacter(const QString& characters)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, characters);
    // `start` trails the finder by one cluster. For U+0001 followed by "a", the first round skips
    // the control character and the second returns "a".
    qsizetype start = 0;
    while (true) {
        const qsizetype end = finder.toNextBoundary();
        if (end < 0)
            return {};
        QString grapheme = characters.mid(start, end - start);
        if (!isControl(grapheme))
            return grapheme;
        start = end;
    }
}

} // namespace

const char* specialKeySymbol(uint32_t keysym)
{
    const auto& table = specialKeys();
    const auto found = table.find(keysym);
    return found == table.end() ? nullptr : found->second;
}

QString modifierPrefix(uint64_t flags)
{
    QString prefix;
    if (flags & ctrlFlag)
        prefix += QStringLiteral("Ctrl+");
    if (flags & altFlag)
        prefix += QStringLiteral("Alt+");
    if (flags & shiftFlag)
        prefix += QStringLiteral("Shift+");
    if (flags & superFlag)
        prefix += QStringLiteral("Super+");
    return prefix;
}

std::optional<QString> display(uint32_t keysym, uint64_t flags, const QString& characters)
{
    QString key;
    if (const char* symbol = specialKeySymbol(keysym)) {
        key = QString::fromUtf8(symbol);
    } else {
        key = firstVisibleCharacter(characters);
        // A press that types nothing, or only control characters, ends here, so record() neither
        // counts nor shows it.
        if (key.isEmpty())
            return std::nullopt;
        // Ctrl+Shift with "c" gives "Ctrl+Shift+C", while Shift alone with "A" gives just "A".
        // `flags` is a copy, so the caller's value keeps its Shift bit.
        if (flags & shortcutMask)
            key = key.toUpper();
        else
            flags &= ~shiftFlag;
    }
    return modifierPrefix(flags) + key;
}

} // namespace vantrel::KeystrokeFormatter
