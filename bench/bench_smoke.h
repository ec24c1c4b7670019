#pragma once
// BENCH_SMOKE in the environment: the bench runs at its smallest (the tests start each bench so,
// to show it still builds, starts and ends well). Its figures then mean nothing.

#include <cstdlib>

inline bool bench_smoke() {
    return std::getenv("BENCH_SMOKE") != nullptr;
}
