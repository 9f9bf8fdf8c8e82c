#include "editor/engine/PreviewPlayer.h"

#include "moc_PreviewPlayer.cpp"
