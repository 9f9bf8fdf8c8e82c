/*
 * Keeps the most recently typed text and derives its visibility from the age of the last press. No
 * timer clears it: append() replaces old text at the next press, and display() works out the
 * opacity without changing state.
 */
#include "capture/KeystrokeBuffer.h"

#include <QTextBoundaryFinder>

namespace vantrel {
namespace {

// The last `count` grapheme clusters of `text`.
QString lastCharacters(const QString& text, int count)
{
    if (count <= 0)
        return {};
    if (text.size() <= count)
        return text; // never more clusters than UTF-16 units
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.toEnd();
    qsizetype start = text.size();
    for (int taken = 0; taken < count; ++taken) {
        const qsizetype previous = finder.toPreviousBoundary();
        // Fewer clusters than `count`: `start` is already 0, so the whole text stays.
        if (previous < 0)
            break;
        start = previous;
    }
    return text.mid(start);
}

} // namespace

void KeystrokeBuffer::append(const Keystroke& keystroke)
{
    const double gap = keystroke.uptime - lastUptime;
    // With the defaults a pause of 0.5 s joins and one of 1.0 s replaces. The last test matters
    // only when hold and fade together are shorter than `coalesceWindow`.
    const bool replace = keystroke.isShortcut || lastWasShortcut || text.isEmpty() || gap > coalesceWindow
                         || gap > holdDuration + fadeDuration;
    if (replace)
        text = keystroke.text;
    else
        text = lastCharacters(text + keystroke.text, maxLength);
    lastWasShortcut = keystroke.isShortcut;
    lastUptime = keystroke.uptime;
}

std::optional<KeystrokeDisplay> KeystrokeBuffer::display(double uptime) const
{
    if (text.isEmpty())
        return std::nullopt;
    const double age = uptime - lastUptime;
    if (age <= holdDuration)
        return KeystrokeDisplay{text, 1.0};
    // With the defaults, an age of 1.375 s gives 1 − 0.175 / 0.35 = 0.5.
    const double opacity = 1.0 - (age - holdDuration) / fadeDuration;
    // Negated so that NaN also counts as faded.
    if (!(opacity > 0.0))
        return std::nullopt;
    return KeystrokeDisplay{text, opacity};
}

void KeystrokeBuffer::clear()
{
    text.clear();
    lastUptime = 0.0;
    lastWasShortcut = false;
}

} // namespace vantrel
