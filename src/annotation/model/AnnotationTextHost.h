#pragma once

#include <QUuid>

namespace vantrel {

// What ends the in-place editing of a text item: the annotation document and the on-screen
// annotation's store. The markup views' text editing session works with either.
class AnnotationTextHost {
public:
    virtual ~AnnotationTextHost() = default;

    // Ends editing of the item `id`; true only when the host removed it because its text was
    // empty (white space and line breaks only).
    virtual bool finishTextEditing(const QUuid& id) = 0;

protected:
    AnnotationTextHost() = default;
    AnnotationTextHost(const AnnotationTextHost&) = default;
    AnnotationTextHost& operator=(const AnnotationTextHost&) = default;
};

} // namespace vantrel
