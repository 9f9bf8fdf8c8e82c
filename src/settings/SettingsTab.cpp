/*
 * Holds the fixed texts and identifiers of the settings tabs in one compile-time table, which the
 * functions below read by tab, or by raw string for the reverse lookup. Nothing here changes at
 * run time. Tooltips are stored as untranslated source text and translated when asked for.
 */
#include "settings/SettingsTab.h"

#include "core/EnumTable.h"

#include <QCoreApplication>

namespace vantrel {
namespace {

// Each tab's tooltip, beside its title and symbol.
struct TabHelp {
    const char* help;
    // Compares the pointers, not the characters they point to.
    friend constexpr bool operator==(TabHelp, TabHelp) = default;
};

// QT_TRANSLATE_NOOP only marks a literal for extraction and yields it unchanged, which lets the
// table be constexpr. An identifier can differ from its enumerator: exportDefaults has "export".
constexpr EnumTable<SettingsTab, 6, TabHelp> settingsTabTable{
    "SettingsTab",
    "settingsTab",
    {{
        {SettingsTab::general,
         "general",
         QT_TRANSLATE_NOOP("SettingsTab", "General"),
         "gearshape",
         {QT_TRANSLATE_NOOP("SettingsTab", "Save folders, launch at login, usage metrics")}},
        {SettingsTab::recording,
         "recording",
         QT_TRANSLATE_NOOP("SettingsTab", "Record"),
         "record.circle",
         {QT_TRANSLATE_NOOP("SettingsTab", "Countdown, zoom, background, cursor, webcam, audio")}},
        // The tab has no setting for the stitch tray, so its tooltip does not name it.
        {SettingsTab::capture,
         "capture",
         QT_TRANSLATE_NOOP("SettingsTab", "Capture"),
         "camera",
         {QT_TRANSLATE_NOOP("SettingsTab", "Timer, image format, clipboard")}},
        {SettingsTab::exportDefaults,
         "export",
         QT_TRANSLATE_NOOP("SettingsTab", "Export"),
         "square.and.arrow.up",
         {QT_TRANSLATE_NOOP("SettingsTab", "Defaults for exporting video from the editor")}},
        {SettingsTab::shortcuts,
         "shortcuts",
         QT_TRANSLATE_NOOP("SettingsTab", "Shortcuts"),
         "keyboard",
         {QT_TRANSLATE_NOOP("SettingsTab", "Shortcuts for recording, capture and annotation")}},
        {SettingsTab::advanced,
         "advanced",
         QT_TRANSLATE_NOOP("SettingsTab", "Advanced"),
         "slider.horizontal.3",
         {QT_TRANSLATE_NOOP("SettingsTab", "System permissions, updates, reset settings")}},
    }}};
// Stops the build when the table's values and kAllSettingsTabs disagree, so a change to one needs
// the same change in the other.
static_assert(settingsTabTable.values() == kAllSettingsTabs);

} // namespace

QString rawValue(SettingsTab tab)
{
    return settingsTabTable.rawValue(tab);
}

std::optional<SettingsTab> settingsTabFromRawValue(const QString& raw)
{
    return settingsTabTable.fromRawValue(raw);
}

QString title(SettingsTab tab)
{
    return settingsTabTable.label(tab);
}

QString help(SettingsTab tab)
{
    // The context must match the one in the table's QT_TRANSLATE_NOOP marks, or the lookup misses
    // and the English source text comes back.
    return QCoreApplication::translate("SettingsTab", settingsTabTable.extra(tab).help);
}

QString symbolName(SettingsTab tab)
{
    return settingsTabTable.symbol(tab);
}

} // namespace vantrel
