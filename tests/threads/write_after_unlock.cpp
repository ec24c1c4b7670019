// expect: writing variable 'count' requires holding mutex 'counter.lock' exclusively
// A scoped hold that has let go of its lock no longer covers the state it guards.
#include "counter.h"

namespace fixture {

void reset(Counter& counter) {
    tavrine::MutexLock hold(counter.lock);
    hold.unlock();
    counter.count = 0;
}

}  // namespace fixture
