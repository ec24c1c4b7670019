#pragma once
// Clang's thread-safety annotations and the lock types they name, so the compiler checks which
// lock guards which member (-Wthread-safety; scripts/check-threads runs it over the program).
// Other compilers see the same types without the annotations.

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

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace tavrine {

// std::mutex as the analysis sees a lock: libstdc++'s own carries no annotations, so members
// guarded by one would go unchecked. Every lock that guards members is one of these.
class CAPABILITY("mutex") Mutex {
public:
    void lock() ACQUIRE() { mutex_.lock(); }
    void unlock() RELEASE() { mutex_.unlock(); }

private:
    friend class MutexLock;
    std::mutex mutex_;
};

// Holds a Mutex from construction to the end of its scope. unlock and lock let go of it and take
// it again inside that scope (to run work outside the lock); the analysis follows both.
class SCOPED_CAPABILITY MutexLock {
public:
    explicit MutexLock(Mutex& mutex) ACQUIRE(mutex) : hold_(mutex.mutex_) {}
    ~MutexLock() RELEASE() {}
    MutexLock(const MutexLock&) = delete;
    MutexLock& operator=(const MutexLock&) = delete;

    void unlock() RELEASE() { hold_.unlock(); }
    void lock() ACQUIRE() { hold_.lock(); }

private:
    friend class ConditionVariable;
    std::unique_lock<std::mutex> hold_;
};

// A condition variable that waits on a MutexLock. The lock is let go while asleep and held again
// on return, so the analysis sees it held throughout. The predicate runs under the lock and is
// checked as such when it is written `[this]() REQUIRES(lock_) { ... }`.
class ConditionVariable {
public:
    void notify_one() { signal_.notify_one(); }
    void notify_all() { signal_.notify_all(); }

    // Returns once `ready()` is true.
    template <typename Ready>
    void wait(MutexLock& hold, Ready ready) {
        signal_.wait(hold.hold_, std::move(ready));
    }

    // Returns once `ready()` is true, or after `timeout` with what `ready()` then answers.
    template <typename Rep, typename Period, typename Ready>
    bool wait_for(MutexLock& hold, std::chrono::duration<Rep, Period> timeout, Ready ready) {
        return signal_.wait_for(hold.hold_, timeout, std::move(ready));
    }

private:
    std::condition_variable signal_;
};

}  // namespace tavrine
