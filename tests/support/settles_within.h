#pragma once
// For tests of calls that must never block: the call runs on a thread of its own, and one that
// is still blocked when the time is up is left behind (detached) so the test fails instead of
// hanging.

#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <thread>
#include <type_traits>

namespace tavrine::test {

template <class Work>
auto settles_within(Work work, std::chrono::milliseconds limit = std::chrono::seconds(10))
    -> std::optional<std::invoke_result_t<Work>> {
    using Value = std::invoke_result_t<Work>;
    auto answer = std::make_shared<std::promise<Value>>();
    std::future<Value> settled = answer->get_future();
    std::thread([work = std::move(work), answer] { answer->set_value(work()); }).detach();
    if (settled.wait_for(limit) != std::future_status::ready) return std::nullopt;
    return settled.get();
}

}  // namespace tavrine::test
