#pragma once
// The guarded state of the thread-safety check's fixtures: each fixture is one use of it that
// the analysis must accept or refuse.

#include "core/thread_safety.h"

namespace fixture {

struct Counter {
    tavrine::Mutex outer ACQUIRED_BEFORE(lock);
    tavrine::Mutex lock;
    tavrine::ConditionVariable changed;
    int count GUARDED_BY(lock) = 0;

    void bump() REQUIRES(lock) { ++count; }
};

}  // namespace fixture
