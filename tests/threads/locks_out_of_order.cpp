// expect: mutex 'outer' must be acquired before 'lock'
#include "counter.h"

namespace fixture {

void bump_out_of_order(Counter& counter) {
    tavrine::MutexLock first(counter.lock);
    tavrine::MutexLock second(counter.outer);
    counter.bump();
}

}  // namespace fixture
