#include "recording/LiveDrawing.h"

#include "moc_LiveDrawing.cpp"
