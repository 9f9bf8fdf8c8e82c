/*
 * Ends in-place text editing through pairs of get and set callbacks; the editing-state overload
 * wraps its two ids in such pairs and hands them to the general one.
 */
#include "annotation/markup/TextEditingSession.h"

#include "annotation/markup/AnnotationEditingState.h"
#include "annotation/model/AnnotationTextHost.h"

namespace vantrel::TextEditingSession {

void finish(AnnotationTextHost& host, const IdBinding& editingID, const IdBinding& selectedID)
{
    const std::optional<QUuid> ended = editingID.get();
    if (!ended)
        return;
    // `ended` keeps the id for the host, since the binding reads as empty from here on.
    editingID.set(std::nullopt);
    if (!host.finishTextEditing(*ended))
        return;
    if (selectedID.get() == ended)
        selectedID.set(std::nullopt);
}

void finish(AnnotationTextHost& host, AnnotationEditingState& state)
{
    finish(host,
           IdBinding{[&state] { return state.editingTextID(); },
                     [&state](const std::optional<QUuid>& id) { state.setEditingTextID(id); }},
           IdBinding{[&state] { return state.selectedID(); },
                     [&state](const std::optional<QUuid>& id) { state.setSelectedID(id); }});
}

} // namespace vantrel::TextEditingSession
