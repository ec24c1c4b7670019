#pragma once
// Waiting on a condition in a test, never for a fixed time.

#include <chrono>
#include <functional>

namespace tavrine::test {

// Checks the condition every few milliseconds until it holds or the time is up; answers whether
// it held.
bool eventually(const std::function<bool()>& condition,
                std::chrono::milliseconds timeout = std::chrono::seconds(5));

}  // namespace tavrine::test
