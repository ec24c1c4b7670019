// as: src/studio/sideways.cpp
// expect: sideways include of snapshots/snapshots.h
#include "snapshots/snapshots.h"
