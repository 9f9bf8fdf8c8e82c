#include "recording/LiveDrawing.h"
