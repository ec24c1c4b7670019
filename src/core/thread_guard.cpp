#include "core/thread_guard.h"

#include <cxxabi.h>

#include <exception>
#include <iostream>
#include <string>

namespace tavrine {

namespace {

void tell(std::string_view thread, std::string_view what) noexcept {
    try {
        std::cerr << "Tavrine Studio: the " << thread << " thread stopped on an error: " << what << std::endl;
    } catch (...) {
        // Nowhere left to say it: the program still runs on.
    }
}

}  // namespace

bool run_guarded(std::string_view thread, const std::function<void()>& work) {
    try {
        work();
        return true;
    } catch (const abi::__forced_unwind&) {
        // A cancelled thread must finish unwinding, or the runtime aborts.
        throw;
    } catch (const std::exception& failure) {
        tell(thread, failure.what());
    } catch (...) {
        tell(thread, "an unknown exception");
    }
    return false;
}

}  // namespace tavrine
