#include "app/PanelTab.h"

#include "core/EnumTable.h"
#include "platform/UserDefaults.h"

namespace vantrel {
namespace {

constexpr EnumTable<PanelTab::Value, 2> table{"PanelTab",
                                              "panelTab",
                                              {{
                                                  {PanelTab::Value::record, "record"},
                                                  {PanelTab::Value::capture, "capture"},
                                              }}};

} // namespace

QString PanelTab::rawValue() const
{
    return table.rawValue(value_);
}

std::optional<PanelTab> PanelTab::fromRawValue(const QString& raw)
{
    if (const auto value = table.fromRawValue(raw))
        return PanelTab(*value);
    return std::nullopt;
}

PanelTab PanelTab::current()
{
    // Only a stored "capture" picks the capture tab; anything else falls back to record.
    const auto stored = UserDefaults::standard().string(QString::fromLatin1(kDefaultsKey));
    return stored ? fromRawValue(*stored).value_or(Value::record) : PanelTab(Value::record);
}

void PanelTab::setCurrent(PanelTab tab)
{
    UserDefaults::standard().set(QString::fromLatin1(kDefaultsKey), tab.rawValue());
}

} // namespace vantrel
