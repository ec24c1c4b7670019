#include "core/thread_safety.h"
#include "engine/engine.h"

namespace tavrine::engine {

// What the removal's stop and the job's thread share: whether the removal has begun, and the
// child that runs meanwhile. Outlives the job when the removal took its stop just before the end.
struct EngineJob::Slot {
    Mutex lock;  // ENGINE_JOB_LOCK
    bool stopped GUARDED_BY(lock) = false;
    platform::ChildProcess* child GUARDED_BY(lock) = nullptr;

    void stop() {
        MutexLock hold(lock);
        stopped = true;
        if (child) child->kill_tree();
    }
};

Result<EngineJob> EngineJob::begin(WriteGate& writes) {
    auto slot = std::make_shared<Slot>();
    auto passage = TRY(writes.enter_stoppable([slot] { slot->stop(); }));
    return EngineJob(std::move(slot), std::move(passage));
}

Result<platform::ChildOutput> EngineJob::run(const platform::ChildOptions& command) {
    std::optional<platform::ChildProcess> child;
    {
        // Started under the lock, so a stop either comes first and nothing starts, or finds the
        // child to kill.
        MutexLock hold(slot_->lock);
        if (slot_->stopped) return error(std::string(removal_begun_text), ErrorKind::RemovalBegun);
        child.emplace(TRY(platform::ChildProcess::start(command)));
        child->close_stdin();
        slot_->child = &*child;
    }
    platform::ChildOutput output = child->wait_with_output();
    MutexLock hold(slot_->lock);
    slot_->child = nullptr;
    if (slot_->stopped) return error(std::string(removal_begun_text), ErrorKind::RemovalBegun);
    return output;
}

}  // namespace tavrine::engine
