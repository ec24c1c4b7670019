// expect: 'guarded_by' attribute requires arguments whose type is annotated with 'capability' attribute
// std::mutex carries no annotation, so a member guarded by one would go unchecked.
#include <mutex>

#include "core/thread_safety.h"

namespace fixture {

struct PlainCounter {
    std::mutex lock;
    int count GUARDED_BY(lock) = 0;
};

}  // namespace fixture
