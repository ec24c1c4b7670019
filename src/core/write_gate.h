#pragma once
// Whether the program may still write its own files (the data folder, the application data
// folder, the log). Open for the whole of a run, unless the producer removes the program from the
// computer: the removal closes it for good before it deletes anything, so that nothing the
// program writes afterwards (a chat the page saves as the agent stops, a thread message, a line
// of the log) puts back what the removal deletes.
//
//     auto passage = TRY(data.writes().enter());   // held for the whole write
//
// Long work that writes through a child process (the engine's set-up, the sample index, the
// plugin scan) cannot be waited out: it takes a stoppable passage, and the close stops it first.
//
// Thread-safety: every member may be called from any thread. enter() never waits; close() waits
// for the passages taken before it, so a write must not wait, while it holds one, for the thread
// that closes the gate. GATE_LOCK is taken after every other lock and none is taken under it; the
// stops run on the closing thread with no lock of the gate held.

#include <cstdint>
#include <functional>
#include <map>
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
        Passage(WriteGate* gate, std::uint64_t stop_id) : gate_(gate), stop_id_(stop_id) {}
        WriteGate* gate_;
        std::uint64_t stop_id_;  // 0 for a passage without a stop
    };

    WriteGate() = default;
    WriteGate(const WriteGate&) = delete;
    WriteGate& operator=(const WriteGate&) = delete;

    // A passage for one write; removal_begun_text once the gate is closed.
    Result<Passage> enter();
    // A passage for long work that the close ends instead of waiting it out: the close calls
    // `stop` once, on its own thread, unless the passage has gone by then, and waits for the
    // passage as for any other. `stop` must make the work end soon, must not wait for it, and must
    // stay safe to call after the work ended (the close may have taken it just before).
    Result<Passage> enter_stoppable(std::function<void()> stop);
    // Closes the gate for good, stops the stoppable work under way and returns once every write
    // that entered before has ended.
    void close();
    // Closes the gate for good and stops the stoppable work under way, without waiting for what
    // entered before: for a thread that holds a passage itself and learns that another copy of
    // the program has begun a removal.
    void close_without_waiting();
    bool closed();

private:
    void leave(std::uint64_t stop_id);

    Mutex lock_;  // GATE_LOCK
    ConditionVariable left_;
    bool closed_ GUARDED_BY(lock_) = false;
    long inside_ GUARDED_BY(lock_) = 0;
    std::map<std::uint64_t, std::function<void()>> stops_ GUARDED_BY(lock_);
    std::uint64_t last_stop_id_ GUARDED_BY(lock_) = 0;
};

}  // namespace tavrine
