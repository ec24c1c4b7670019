/*
 * Polls the condition every five milliseconds until it holds or the deadline passes; a condition
 * already true returns at once without sleeping.
 */
#include "support/eventually.h"

#include <thread>

namespace tavrine::test {

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

}  // namespace tavrine::test
