#pragma once
// What tests may see of an Assistant's locked state, each read under its own lock.

#include "assistant/agent_process.h"
#include "assistant/assistant_state.h"

namespace tavrine::assistant {

class AssistantTestPeer {
public:
    static bool has_agent(Assistant& assistant) {
        MutexLock guard(assistant.agent_lock_);
        return assistant.agent_ != nullptr;
    }
    // False also when the slot is empty.
    static bool agent_running(Assistant& assistant) {
        MutexLock guard(assistant.agent_lock_);
        return assistant.agent_ && assistant.agent_->running();
    }
    static bool token_handed_over(Assistant& assistant) {
        MutexLock guard(assistant.token_sent_at_lock_);
        return assistant.token_sent_at_.has_value();
    }
    static bool has_code_stamp(Assistant& assistant) {
        MutexLock guard(assistant.code_stamp_lock_);
        return assistant.code_stamp_.has_value();
    }
    // How many agent output readers are still running: each shares the start counter until it
    // has ended, after the last event it emits.
    static long running_readers(Assistant& assistant) { return assistant.generation_.use_count() - 1; }
    // Makes the running agent look as if its program files could not be read when it started.
    static void forget_code_stamp(Assistant& assistant) {
        MutexLock guard(assistant.code_stamp_lock_);
        assistant.code_stamp_.reset();
    }
};

}  // namespace tavrine::assistant
