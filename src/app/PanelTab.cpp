#include "app/PanelTab.h"

#include "platform/UserDefaults.h"

namespace vantrel {

QString PanelTab::rawValue() const
{
    switch (value_) {
    case Value::record:
        return QStringLiteral("record");
    case Value::capture:
        return QStringLiteral("capture");
    }
    return QStringLiteral("record");
}

std::optional<PanelTab> PanelTab::fromRawValue(const QString& raw)
{
    if (raw == QLatin1String("record"))
        return PanelTab(Value::record);
    if (raw == QLatin1String("capture"))
        return PanelTab(Value::capture);
    return std::nullopt;
}

PanelTab PanelTab::current()
{
    const auto stored = UserDefaults::standard().string(QString::fromLatin1(kDefaultsKey));
    if (stored && *stored == QLatin1String("capture"))
        return Value::capture;
    return Value::record;
}

void PanelTab::setCurrent(PanelTab tab)
{
    UserDefaults::standard().set(QString::fromLatin1(kDefaultsKey), tab.rawValue());
}

} // namespace vantrel
