// expect: reading variable 'count' requires holding mutex 'counter.lock'
// A predicate is checked on its own: without REQUIRES it is a function that reads without the lock.
#include "counter.h"

namespace fixture {

void wait_for_first(Counter& counter) {
    tavrine::MutexLock hold(counter.lock);
    counter.changed.wait(hold, [&] { return counter.count > 0; });
}

}  // namespace fixture
