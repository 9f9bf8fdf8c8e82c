#include "editor/window/EditorRailTab.h"

#include "core/EnumTable.h"

namespace vantrel {
namespace {

constexpr EnumTable<EditorRailTab, 3> table{"EditorRailTab",
                                            "editorRailTab",
                                            {{
                                                {EditorRailTab::library, "library"},
                                                {EditorRailTab::clip, "clip"},
                                                {EditorRailTab::frame, "frame"},
                                            }}};
static_assert(table.values() == kAllEditorRailTabs);

} // namespace

QString rawValue(EditorRailTab tab)
{
    return table.rawValue(tab);
}

std::optional<EditorRailTab> editorRailTabFromRawValue(const QString& raw)
{
    return table.fromRawValue(raw);
}

} // namespace vantrel
