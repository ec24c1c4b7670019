// QUICK_ADD: the slot of the Quick Add process, owned by this file. Nothing in the program starts
// that process, so the slot stays empty unless a test hands one in; stopping is still real work
// on the process. Lock: the slot's own, never taken under another lock; only the process's own
// locks are taken under it, while a held process is ended.
#include <optional>

#include "core/thread_safety.h"
#include "studio/studio.h"

namespace tavrine::studio {

namespace {

struct QuickAddSlot {
    Mutex lock;
    std::optional<platform::ChildProcess> process GUARDED_BY(lock);
};

// Never destroyed: the exit hook may use it while the process ends.
QuickAddSlot& QUICK_ADD = *new QuickAddSlot();

// Closing its input first lets a process that reads it notice; the group is then ended, so
// nothing it started outlives it, and reaped.
void end_process(platform::ChildProcess& process) {
    process.close_stdin();
    process.kill_tree();
    process.wait();
}

}  // namespace

void stop_quick_add() {
    auto& slot = QUICK_ADD;
    MutexLock hold(slot.lock);
    std::optional<platform::ChildProcess> taken;
    taken.swap(slot.process);
    if (taken) end_process(*taken);
}

#ifdef TAVRINE_TEST_SEAMS
void hold_quick_add_for_test(platform::ChildProcess process) {
    auto& slot = QUICK_ADD;
    MutexLock hold(slot.lock);
    if (slot.process) end_process(*slot.process);
    slot.process.emplace(std::move(process));
}

bool quick_add_held_for_test() {
    auto& slot = QUICK_ADD;
    MutexLock hold(slot.lock);
    return slot.process.has_value();
}
#endif

}  // namespace tavrine::studio
