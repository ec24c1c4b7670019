// Starting the agent process, for Assistant::send_to_agent.
#include <cerrno>
#include <thread>

#include "assistant/agent_process.h"
#include "assistant/agent_relay.h"
#include "assistant/assistant.h"
#include "core/thread_guard.h"
#include "engine/engine.h"
#include "platform/files.h"
#include "platform/os_error.h"

namespace tavrine::assistant {

namespace fs = std::filesystem;

// Keeps the later of the two modification times. For example, with agent.py written at t1 and
// APP_PROMPT.md at a later t2, the stamp is t2. An unreadable file adds nothing.
std::optional<fs::file_time_type> agent_code_stamp(const fs::path& engine_dir) {
    std::optional<fs::file_time_type> latest;
    for (const char* name : {"agent.py", "APP_PROMPT.md"}) {
        auto written = platform::modified_time(engine_dir / "tavrine" / "assistant" / name);
        if (!written) continue;
        if (!latest || *written > *latest) latest = written;
    }
    return latest;
}

Status Assistant::start_locked(EventEmitter& events, const AgentOptions& options, const std::string& token) {
    // The run id is the count after this start. With generation at 4, this run's readers hold 5,
    // and an older run's reader no longer matches at its end. The count stays raised even when a
    // step below fails.
    const std::uint64_t run_id = generation_->fetch_add(1) + 1;

    auto engine_dir = options.engine_dir ? options.engine_dir() : std::nullopt;
    // A missing engine folder gives ENOENT's system text, in the same sentence as a failed process
    // start.
    if (!engine_dir) return error("Could not start the assistant: " + platform::os_error_text(ENOENT));
    fs::path uv = options.uv_program ? options.uv_program() : fs::path("uv");

    platform::ChildOptions command =
        engine::uv_run({.uv = uv,
                        .engine_dir = *engine_dir,
                        .with = {"anthropic", "mcp>=1.9,<2"},
                        .script = *engine_dir / "tavrine" / "assistant" / "agent.py"},
                       options.engine_paths ? options.engine_paths() : std::nullopt, options.folders);
    auto& env = *command.environment;
    // The token is the agent's API key and the backend's chat URL its base URL. PYTHONUNBUFFERED
    // makes the agent's printed lines reach the output reader as they are written.
    env["ANTHROPIC_API_KEY"] = token;
    env["ANTHROPIC_BASE_URL"] = options.chat_url;
    env["PYTHONUNBUFFERED"] = "1";
    // Standard input carries write_line; the other two pipes feed the two reader threads.
    command.stdin_mode = platform::Stdio::Pipe;
    command.stdout_mode = platform::Stdio::Pipe;
    command.stderr_mode = platform::Stdio::Pipe;

    auto started = platform::ChildProcess::start(command);
    if (!started.ok()) return error("Could not start the assistant: " + started.error());
    auto agent = std::make_unique<AgentProcess>(std::move(started).value());

    // The pipes were asked for, so they are there; the checks keep the sentences should the
    // child facility ever hand out fewer (the new child then goes with its record).
    platform::UniqueFd out = agent->child.take_stdout();
    platform::UniqueFd err = agent->child.take_stderr();
    if (!out.valid()) return error("no stdout");
    if (!err.valid()) return error("no stderr");

    auto last_stderr = std::make_shared<LastStderr>();
    // Both threads are detached and hold their own copies of the token, log and shared pointers,
    // so they run on after this call returns. The token is the one secret redacted from error
    // lines.
    std::thread([err = std::move(err), last_stderr, token, log = options.log]() mutable {
        run_guarded("assistant error reader",
                    [&] { read_agent_stderr(std::move(err), last_stderr, {token}, std::move(log)); });
    }).detach();
    // The relay shares the agent's ended_by_program flag, so a stop_agent that marks this agent
    // silences the start-failure report of this reader.
    OutputRelay relay{events, busy_, generation_, last_stderr, run_id, agent->ended_by_program};
    std::thread([relay = std::move(relay), out = std::move(out)]() mutable {
        run_guarded("assistant reader", [&] { read_agent_stdout(std::move(relay), std::move(out)); });
    }).detach();

    // The predecessor has exited (or its test failed); releasing it ends nothing.
    agent_ = std::move(agent);
    // The token in the environment counts as handed over.
    token_sent_at_ = options.now();
    // Taken after the start; a later "context" message compares a fresh stamp with this one to
    // decide on a restart.
    code_stamp_ = agent_code_stamp(*engine_dir);
    return {};
}

}  // namespace tavrine::assistant
