#pragma once

#include <QUuid>

#include <functional>
#include <optional>

namespace vantrel {

class AnnotationEditingState;
class AnnotationTextHost;

// The one way every annotation view ends the in-place editing of a text item.
namespace TextEditingSession {

// Read and write access to an owner's optional item id.
struct IdBinding {
    std::function<std::optional<QUuid>()> get;
    std::function<void(const std::optional<QUuid>&)> set;
};

// Ends editing when an item is being edited: clears `editingID` first, whatever the host
// answers, then asks the host to finish the item; when the host removed it (its text was
// empty) a selection of that item is cleared, any other selection stays. Does nothing, and
// writes neither binding, when no item is being edited.
void finish(AnnotationTextHost& host, const IdBinding& editingID, const IdBinding& selectedID);

// The same over the editing state's editing id and selection.
void finish(AnnotationTextHost& host, AnnotationEditingState& state);

} // namespace TextEditingSession

} // namespace vantrel
