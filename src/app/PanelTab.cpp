/*
 * Converts the panel's tabs to and from their stored text through one table, so both directions
 * share the same spelling.
 */
#include "app/PanelTab.h"

#include "core/EnumTable.h"

namespace vantrel {
namespace {

// The size in the type must match the rows; a new tab needs its own row to be stored and read
// back.
constexpr EnumTable<PanelTab::Value, 2> panelTabTable{"PanelTab",
                                                      "panelTab",
                                                      {{
                                                          {PanelTab::Value::record, "record"},
                                                          {PanelTab::Value::capture, "capture"},
                                                      }}};

} // namespace

QString PanelTab::rawValue() const
{
    return panelTabTable.rawValue(value_);
}

std::optional<PanelTab> PanelTab::fromRawValue(const QString& raw)
{
    if (const auto value = panelTabTable.fromRawValue(raw))
        return PanelTab(*value);
    return std::nullopt;
}

} // namespace vantrel
