// expect: clean
// Every way the program holds a lock around guarded state: a scoped hold, a wait on a condition
// whose predicate says it runs under the lock, a hold let go for outside work and taken again,
// two locks taken in their declared order.
#include <chrono>

#include "counter.h"

namespace fixture {

int read(Counter& counter) {
    tavrine::MutexLock hold(counter.lock);
    return counter.count;
}

void bump_and_tell(Counter& counter) {
    tavrine::MutexLock hold(counter.lock);
    counter.bump();
    counter.changed.notify_all();
}

int wait_for_first(Counter& counter) {
    tavrine::MutexLock hold(counter.lock);
    counter.changed.wait(hold, [&]() REQUIRES(counter.lock) { return counter.count > 0; });
    return counter.count;
}

bool wait_briefly(Counter& counter) {
    tavrine::MutexLock hold(counter.lock);
    return counter.changed.wait_for(hold, std::chrono::milliseconds(1),
                                    [&]() REQUIRES(counter.lock) { return counter.count > 0; });
}

void bump_around(Counter& counter, void (*outside_work)()) {
    tavrine::MutexLock hold(counter.lock);
    counter.bump();
    hold.unlock();
    outside_work();
    hold.lock();
    counter.bump();
}

void bump_in_order(Counter& counter) {
    tavrine::MutexLock first(counter.outer);
    tavrine::MutexLock second(counter.lock);
    counter.bump();
}

}  // namespace fixture
