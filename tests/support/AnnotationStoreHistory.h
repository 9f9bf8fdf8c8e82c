#pragma once

#include "annotation/screen/AnnotationStore.h"

namespace vantrel::test {

// The undo steps the on-screen store holds, counted by undoing them all and redoing them; the
// store is left as it was (it publishes on the way).
inline int undoDepth(AnnotationStore& store)
{
    int depth = 0;
    for (; store.canUndo(); ++depth)
        store.undo();
    for (int i = 0; i < depth; ++i)
        store.redo();
    return depth;
}

} // namespace vantrel::test
