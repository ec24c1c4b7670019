#include "assistant/agent_fixture.h"

#include <fstream>
#include <thread>

#include "assistant/assistant.h"
#include "support/assistant_peer.h"

namespace tavrine::test {

namespace fs = std::filesystem;

namespace {

// Counts a grace thread as ended when the thread itself ends, after whatever it did once its
// sleep returned.
struct EndOfGraceThread {
    std::function<void()> on_end;
    ~EndOfGraceThread() {
        if (on_end) on_end();
    }
};

std::vector<json> read_json_lines(const fs::path& path) {
    std::vector<json> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        if (auto value = parse_json_text(line)) lines.push_back(*value);
    return lines;
}

}  // namespace

AgentMachine::AgentMachine() {
    fs::copy(TAVRINE_STAND_IN_ENGINE, kit(), fs::copy_options::recursive);
    env_.set("TAVRINE_UV_LOG", (home_.home() / "uv.jsonl").string());
    env_.set("TAVRINE_UV_FAIL", std::nullopt);
    env_.set("TAVRINE_AGENT_LOG", (home_.home() / "agent.jsonl").string());
    env_.set("TAVRINE_AGENT_CONTROL", (home_.home() / "agent-control.json").string());
    env_.set("VIRTUAL_ENV", "/somewhere/else");

    options_ = assistant::engine_agent_options(
        kit().string(), engine::InstalledEngine(), {home_.folders().home, home_.folders().cache_root},
        storage::AppLog(home_.folders()), storage::DataFolder(home_.folders()));
    options_.access_token = [this]() -> Result<std::string> {
        if (token_error_) return error(*token_error_);
        return "token-" + std::to_string(++tokens_issued_);
    };
    options_.chat_url = "http://backend.test/functions/v1/chat";
    options_.now = [this] { return clock_; };
    options_.stop_grace = std::chrono::milliseconds(300);
    options_.folders = {home_.folders().home, home_.folders().cache_root};
    options_.sleep = [grace = grace_](std::chrono::steady_clock::duration span) {
        thread_local EndOfGraceThread end_of_thread;
        end_of_thread.on_end = [grace] {
            std::lock_guard hold(grace->lock);
            ++grace->ended;
            grace->changed.notify_all();
        };
        std::unique_lock hold(grace->lock);
        ++grace->entered;
        grace->asked.push_back(span);
        grace->changed.notify_all();
        grace->changed.wait(hold, [&] { return grace->released; });
    };
}

AgentMachine::~AgentMachine() {
    // A grace thread still held uses the Assistant once it wakes, so it ends before the machine.
    EXPECT_TRUE(end_grace()) << "a grace thread did not end";
    assistant_.stop_agent();
    // The readers of every run emit into events_ until their stream ends.
    EXPECT_TRUE(eventually([&] { return assistant::AssistantTestPeer::running_readers(assistant_) == 0; }))
        << "an agent's output reader did not end";
}

bool AgentMachine::press_stop() {
    std::unique_lock hold(grace_->lock);
    const int before = grace_->entered;
    hold.unlock();
    assistant::chat_stop(assistant_, options_);
    hold.lock();
    return grace_->changed.wait_for(hold, condition_limit, [&] { return grace_->entered > before; });
}

bool AgentMachine::end_grace() {
    std::unique_lock hold(grace_->lock);
    grace_->released = true;
    grace_->changed.notify_all();
    return grace_->changed.wait_for(hold, condition_limit, [&] { return grace_->ended == grace_->entered; });
}

void AgentMachine::control(const json& settings) const {
    write_file(home_.home() / "agent-control.json", settings.dump());
}

std::vector<std::vector<std::string>> AgentMachine::uv_calls() const {
    std::vector<std::vector<std::string>> calls;
    for (const auto& line : read_json_lines(home_.home() / "uv.jsonl"))
        calls.push_back(line["args"].get<std::vector<std::string>>());
    return calls;
}

std::vector<json> AgentMachine::agent_log(const std::string& event) const {
    std::vector<json> found;
    for (const auto& entry : read_json_lines(home_.home() / "agent.jsonl"))
        if (entry.value("event", "") == event) found.push_back(entry);
    return found;
}

std::vector<std::string> AgentMachine::agent_lines() const {
    std::vector<std::string> lines;
    for (const auto& entry : agent_log("line")) lines.push_back(entry["line"].get<std::string>());
    return lines;
}

bool AgentMachine::wait_for_event(const std::string& type, std::chrono::milliseconds timeout) const {
    return eventually(
        [&] {
            for (const auto& payload : assistant_events())
                if (payload.is_object() && payload.value("type", json()) == type) return true;
            return false;
        },
        timeout);
}

bool AgentMachine::wait_for_lines(size_t count) const {
    return eventually([&] { return agent_lines().size() >= count; });
}

}  // namespace tavrine::test
