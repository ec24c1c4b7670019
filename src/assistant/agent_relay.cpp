#include "assistant/agent_relay.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "core/app_log.h"
#include "core/json_file.h"
#include "core/utf8.h"

namespace tavrine::assistant {

void read_agent_lines(const UniqueFd& fd, const std::function<void(std::string_view line)>& on_line) {
    if (!fd.valid()) return;
    std::string pending;
    bool dropping = false;  // inside a line that grew beyond the limit
    // Answers false when the reading must end.
    auto deliver = [&](std::string_view line) {
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (!is_valid_utf8(line)) return false;
        on_line(line);
        return true;
    };
    char buffer[agent_read_buffer_bytes];
    while (true) {
        ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        std::string_view chunk(buffer, static_cast<size_t>(got));
        while (!chunk.empty()) {
            auto end = chunk.find('\n');
            std::string_view piece = chunk.substr(0, end);
            if (!dropping) pending.append(piece);
            if (pending.size() > agent_max_line_bytes) {
                pending.clear();
                dropping = true;
            }
            if (end == std::string_view::npos) break;
            chunk.remove_prefix(end + 1);
            if (dropping) {
                dropping = false;
                continue;
            }
            bool go_on = deliver(pending);
            pending.clear();
            if (!go_on) return;
        }
    }
    if (!pending.empty() && !dropping) deliver(pending);
}

std::string could_not_start_text(const std::optional<std::string>& last_stderr_line) {
    if (!last_stderr_line || last_stderr_line->empty()) return "Tavrine could not start.";
    return "Tavrine could not start: " + *last_stderr_line;
}

void read_agent_stdout(OutputRelay relay, UniqueFd out) {
    bool emitted = false;
    read_agent_lines(out, [&](std::string_view line) {
        auto value = parse_json_text(line);
        if (!value) return;
        if (value->is_object()) {
            auto type = value->find("type");
            if (type != value->end() && type->is_string() && type->get_ref<const std::string&>() == "done")
                relay.busy->store(false);
        }
        relay.events.emit("assistant", *value);
        emitted = true;
    });
    out.reset();

    // A later start took over: this run's end is nobody's news.
    if (relay.generation->load() != relay.run_id) return;
    if (!emitted) {
        std::optional<std::string> last;
        {
            std::unique_lock guard(relay.last_stderr->lock);
            relay.last_stderr->ended_signal.wait_for(guard, stderr_settle_time,
                                                     [&] { return relay.last_stderr->ended; });
            last = relay.last_stderr->line;
        }
        relay.events.emit("assistant", json{{"message", could_not_start_text(last)}, {"type", "error"}});
    }
    relay.busy->store(false);
    relay.events.emit("assistant", json{{"type", "exit"}});
}

void read_agent_stderr(UniqueFd err, std::shared_ptr<LastStderr> last_stderr) {
    read_agent_lines(err, [&](std::string_view line) {
        // The copy on our own error output may end up in the desktop's journal, so it is
        // redacted like the log.
        std::string copy = "[agent.py stderr] " + redact_secrets(line) + "\n";
        std::fwrite(copy.data(), 1, copy.size(), stderr);
        write_app_log("assistant", line);
        std::lock_guard guard(last_stderr->lock);
        last_stderr->line = std::string(line);
    });
    err.reset();
    {
        std::lock_guard guard(last_stderr->lock);
        last_stderr->ended = true;
    }
    last_stderr->ended_signal.notify_all();
}

}  // namespace tavrine::assistant
