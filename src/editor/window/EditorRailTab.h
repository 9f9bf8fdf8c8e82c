#pragma once

#include <QString>

#include <array>
#include <optional>

namespace vantrel {

// The tabs of the editor's side rail, in the order of its segments. Not stored.
enum class EditorRailTab {
    library,
    clip,
    frame,
};

inline constexpr std::array<EditorRailTab, 3> kAllEditorRailTabs{EditorRailTab::library, EditorRailTab::clip,
                                                                 EditorRailTab::frame};

QString rawValue(EditorRailTab tab);
// The tab whose raw value is exactly `raw`; none for any other text.
std::optional<EditorRailTab> editorRailTabFromRawValue(const QString& raw);

} // namespace vantrel
