#pragma once
// Clang's thread-safety annotations, so the compiler checks which lock guards which member
// (-Wthread-safety). Other compilers see nothing.

#if defined(__clang__)
#define TAVRINE_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define TAVRINE_THREAD_ANNOTATION(x)
#endif

// A member that may be read or written only while `lock` is held.
#define GUARDED_BY(lock) TAVRINE_THREAD_ANNOTATION(guarded_by(lock))
// A pointer member whose pointee may be used only while `lock` is held.
#define PT_GUARDED_BY(lock) TAVRINE_THREAD_ANNOTATION(pt_guarded_by(lock))
// A lock that is always taken before the named ones.
#define ACQUIRED_BEFORE(...) TAVRINE_THREAD_ANNOTATION(acquired_before(__VA_ARGS__))
// A function the caller enters holding the named locks.
#define REQUIRES(...) TAVRINE_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
// A function the caller must not enter holding the named locks.
#define EXCLUDES(...) TAVRINE_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
// A type that is a lock, and a type that holds one for its own lifetime.
#define CAPABILITY(name) TAVRINE_THREAD_ANNOTATION(capability(name))
#define SCOPED_CAPABILITY TAVRINE_THREAD_ANNOTATION(scoped_lockable)
// A function that takes, or gives back, the named locks.
#define ACQUIRE(...) TAVRINE_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define RELEASE(...) TAVRINE_THREAD_ANNOTATION(release_capability(__VA_ARGS__))

#include <mutex>

namespace tavrine {

// std::mutex as the analysis sees a lock: libstdc++'s own carries no annotations, so members
// guarded by one would go unchecked.
class CAPABILITY("mutex") Mutex {
public:
    void lock() ACQUIRE() { mutex_.lock(); }
    void unlock() RELEASE() { mutex_.unlock(); }

private:
    std::mutex mutex_;
};

// Holds a Mutex from construction to the end of its scope.
class SCOPED_CAPABILITY MutexLock {
public:
    explicit MutexLock(Mutex& mutex) ACQUIRE(mutex) : mutex_(mutex) { mutex_.lock(); }
    ~MutexLock() RELEASE() { mutex_.unlock(); }
    MutexLock(const MutexLock&) = delete;
    MutexLock& operator=(const MutexLock&) = delete;

private:
    Mutex& mutex_;
};

}  // namespace tavrine
