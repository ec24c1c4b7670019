#include "assistant/agent_fixture.h"

#include <fstream>
#include <thread>

#include "assistant/assistant.h"

namespace tavrine::test {

namespace fs = std::filesystem;

namespace {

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
    env_.set("TAVRINE_KIT", kit().string());
    env_.set("TAVRINE_UV_LOG", (home_.home() / "uv.jsonl").string());
    env_.set("TAVRINE_UV_FAIL", std::nullopt);
    env_.set("TAVRINE_AGENT_LOG", (home_.home() / "agent.jsonl").string());
    env_.set("TAVRINE_AGENT_CONTROL", (home_.home() / "agent-control.json").string());
    env_.set("VIRTUAL_ENV", "/somewhere/else");

    options_ = assistant::engine_agent_options();
    options_.access_token = [this]() -> Result<std::string> {
        if (token_error_) return error(*token_error_);
        return "token-" + std::to_string(++tokens_issued_);
    };
    options_.chat_url = "http://backend.test/functions/v1/chat";
    options_.now = [this] { return clock_; };
    options_.stop_grace = std::chrono::milliseconds(300);
}

AgentMachine::~AgentMachine() {
    // A grace thread of this test may still be asleep; it uses the Assistant when it wakes.
    if (grace_pending_) std::this_thread::sleep_for(options_.stop_grace + std::chrono::milliseconds(100));
    assistant_.stop_agent();
}

void AgentMachine::press_stop() {
    grace_pending_ = true;
    assistant::chat_stop(assistant_, options_);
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

bool AgentMachine::eventually(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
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
