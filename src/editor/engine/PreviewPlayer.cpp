#include "editor/engine/PreviewPlayer.h"
