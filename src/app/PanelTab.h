#pragma once

#include <QString>

#include <optional>

namespace vantrel {

// The control panel's two tabs, and the vocabulary of the stored key "panel.tab": the
// panel's tab switch writes it, the recorder's hot keys write "record" and the screenshot
// hot keys "capture" before they act, and the recorder reads it. The key is read and
// written only through its owner, PanelTabWatcher.
//
//   PanelTab tab = preferences.panelTab().tab();
//   if (tab == PanelTab::capture) ...
//   switch (tab.value()) { case PanelTab::record: ... }
class PanelTab {
public:
    enum class Value { record, capture };
    using enum Value;

    static constexpr const char* kDefaultsKey = "panel.tab";

    constexpr PanelTab(Value value = Value::record) : value_(value) {}

    constexpr Value value() const { return value_; }
    // "record" or "capture".
    QString rawValue() const;
    // "record" gives record, "capture" gives capture, any other text nothing.
    static std::optional<PanelTab> fromRawValue(const QString& raw);

    friend constexpr bool operator==(PanelTab a, PanelTab b) { return a.value_ == b.value_; }
    friend constexpr bool operator==(PanelTab a, Value b) { return a.value_ == b; }

private:
    Value value_;
};

} // namespace vantrel
