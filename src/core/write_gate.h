#pragma once
// Whether the program may still write its own files (the data folder, the application data
// folder, the log). Open for the whole of a run, unless the producer removes the program from the
// computer: the removal closes it for good before it deletes anything, so that nothing the
// program writes afterwards (a chat the page saves as the agent stops, a thread message, a line
// of the log) puts back what the removal deletes.
//
//     auto passage = TRY(folders.writes->enter());   // held for the whole write
//
// Thread-safety: every member may be called from any thread. enter() never waits; close() waits
// for the passages taken before it, so a write must not wait, while it holds one, for the thread
// that closes the gate. GATE_LOCK is taken after every other lock and none is taken under it.

#include <string_view>

#include "core/result.h"
#include "core/thread_safety.h"

namespace tavrine {

// What a write answers once the removal has begun.
inline constexpr std::string_view removal_begun_text =
    "Tavrine Studio is being removed from this computer, so nothing more is saved.";

class WriteGate {
public:
    // One write's way through the gate: the gate cannot close while it lives.
    class Passage {
    public:
        Passage(Passage&& other) noexcept;
        Passage& operator=(Passage&&) = delete;
        Passage(const Passage&) = delete;
        ~Passage();

    private:
        friend class WriteGate;
        explicit Passage(WriteGate* gate) : gate_(gate) {}
        WriteGate* gate_;
    };

    WriteGate() = default;
    WriteGate(const WriteGate&) = delete;
    WriteGate& operator=(const WriteGate&) = delete;

    // A passage for one write; removal_begun_text once the gate is closed.
    Result<Passage> enter();
    // Closes the gate for good and returns once every write that entered before has ended.
    void close();
    bool closed();

private:
    void leave();

    Mutex lock_;  // GATE_LOCK
    ConditionVariable left_;
    bool closed_ GUARDED_BY(lock_) = false;
    long inside_ GUARDED_BY(lock_) = 0;
};

}  // namespace tavrine
