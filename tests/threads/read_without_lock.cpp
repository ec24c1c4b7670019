// expect: reading variable 'count' requires holding mutex 'counter.lock'
#include "counter.h"

namespace fixture {

int read(Counter& counter) {
    return counter.count;
}

}  // namespace fixture
