/*
 * Converts the rail's tabs to and from text through a single table, so both directions share the
 * same pairs.
 */
#include "editor/window/EditorRailTab.h"

#include "core/EnumTable.h"

namespace vantrel {
namespace {

// EditorRail builds its segment names from these strings: "clip" gives "clipSegment".
constexpr EnumTable<EditorRailTab, 3> editorRailTabTable{"EditorRailTab",
                                                         "editorRailTab",
                                                         {{
                                                             {EditorRailTab::library, "library"},
                                                             {EditorRailTab::clip, "clip"},
                                                             {EditorRailTab::frame, "frame"},
                                                         }}};
// Stops the build if a tab is added or reordered in one list but not the other.
static_assert(editorRailTabTable.values() == kAllEditorRailTabs);

} // namespace

QString rawValue(EditorRailTab tab)
{
    return editorRailTabTable.rawValue(tab);
}

std::optional<EditorRailTab> editorRailTabFromRawValue(const QString& raw)
{
    return editorRailTabTable.fromRawValue(raw);
}

} // namespace vantrel
