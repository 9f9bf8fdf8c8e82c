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

// The redo steps it holds, counted the same way.
inline int redoDepth(AnnotationStore& store)
{
    int depth = 0;
    for (; store.canRedo(); ++depth)
        store.redo();
    for (int i = 0; i < depth; ++i)
        store.undo();
    return depth;
}

} // namespace vantrel::test
