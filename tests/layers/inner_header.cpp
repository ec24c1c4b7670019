// as: src/shell/inner.cpp
// expect: includes snapshots/snapshot_store.h, an inner header of snapshots
#include "snapshots/snapshot_store.h"
