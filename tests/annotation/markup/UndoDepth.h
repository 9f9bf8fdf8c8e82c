#pragma once

#include "annotation/model/AnnotationDocument.h"

namespace vantrel::test {

// The undo steps a document holds, counted by undoing them all and redoing them.
inline int undoDepth(AnnotationDocument& document)
{
    int depth = 0;
    while (document.canUndo()) {
        document.undo();
        ++depth;
    }
    for (int i = 0; i < depth; ++i)
        document.redo();
    return depth;
}

} // namespace vantrel::test
