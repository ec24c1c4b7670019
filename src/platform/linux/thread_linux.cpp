/*
 * Runs a function to its end on a new thread of a chosen stack size, and reads the calling
 * thread's CPU time.
 */
#include <pthread.h>
#include <time.h>

#include "platform/os_error.h"
#include "platform/thread.h"

namespace tavrine::platform {

Status run_with_stack(std::size_t stack_bytes, const std::function<void()>& work) {
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, stack_bytes);
    pthread_t thread;
    int failed = pthread_create(
        &thread, &attributes,
        [](void* raw) -> void* {
            (*static_cast<const std::function<void()>*>(raw))();
            return nullptr;
        },
        const_cast<std::function<void()>*>(&work));
    pthread_attr_destroy(&attributes);
    if (failed != 0) return error(os_error_text(failed));
    // The join makes the call synchronous: it returns only after `work` has finished.
    pthread_join(thread, nullptr);
    return {};
}

std::chrono::microseconds thread_cpu_time() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    // Nanoseconds are cut to whole microseconds: 1 s and 2,500,999 ns gives 1,002,500 µs.
    return std::chrono::seconds(now.tv_sec) + std::chrono::microseconds(now.tv_nsec / 1000);
}

}  // namespace tavrine::platform
