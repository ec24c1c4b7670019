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
