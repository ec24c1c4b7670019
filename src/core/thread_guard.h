#pragma once
// The body of every thread the program starts beside its main thread: a listener, a reader of a
// child's output, a worker of the pool. An exception that leaves a thread's body ends the whole
// program (std::terminate), so a fault in one caller, one answer or one job would close the
// window. Run such a body through run_guarded: what it throws is written to the error stream,
// the thread ends (or goes on with its next job), and the program runs on.
//
//     std::thread([door] { run_guarded("instance caller", [&] { serve(door); }); }).detach();
//
// Thread-safety: may be called from any thread.

#include <functional>
#include <string_view>

namespace tavrine {

// Runs `work` and answers true, or, when it throws, writes one line naming `thread` and what was
// thrown to the error stream and answers false. A thread's cancellation still unwinds it.
bool run_guarded(std::string_view thread, const std::function<void()>& work);

}  // namespace tavrine
