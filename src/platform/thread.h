#pragma once
// Threads the standard library cannot make (one with a stack of a given size), and the processor
// time of the calling thread.

#include <chrono>
#include <cstddef>
#include <functional>

#include "core/result.h"

namespace tavrine::platform {

// Runs `work` on a new thread whose stack holds `stack_bytes`, and waits for it to end. The error
// is the system's text when the thread cannot be started (`work` has not run then).
Status run_with_stack(std::size_t stack_bytes, const std::function<void()>& work);

// The processor time the calling thread has used so far: unlike the clock, it does not run on
// while the thread waits or is preempted.
std::chrono::microseconds thread_cpu_time();

}  // namespace tavrine::platform
