// The automatic snapshot thread: an unforced take every period, when the set changed.

#include <thread>

#include "core/json_text.h"
#include "snapshots/snapshot_store.h"

namespace tavrine::snapshots {

void auto_snapshot_attempt(const SnapshotServices& services) {
    // Every outcome is dropped: a skip, no open set and every failure alike; the next period tries again.
    (void)snapshot_open_set("auto", Force::No, services);
}

void auto_snapshot_loop(const SnapshotServices& services, std::chrono::milliseconds period) {
    // A restore killed in an earlier run may have left a safety copy sharing the set's file.
    separate_safety_copies(services);
    for (;;) {
        std::this_thread::sleep_for(period);
        auto_snapshot_attempt(services);
    }
}

}  // namespace tavrine::snapshots
