// expect: calling function 'bump' requires holding mutex 'counter.lock' exclusively
#include "counter.h"

namespace fixture {

void bump(Counter& counter) {
    counter.bump();
}

}  // namespace fixture
