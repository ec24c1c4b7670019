#include "assistant/agent_relay.h"

#include <cstdio>

#include "core/json_text.h"
#include "core/secret_redaction.h"
#include "core/utf8.h"
#include "storage/app_log.h"

namespace tavrine::assistant {

void read_agent_lines(const platform::UniqueFd& fd,
                      const std::function<void(std::string_view line)>& on_line) {
    platform::read_lines_marked(
        fd,
        [&](std::string_view line, bool line_feed) {
            // Only "\r\n" is a line end: a carriage return that the stream's end cut off is
            // part of what the agent wrote, and its last error line is quoted as written.
            if (line_feed && !line.empty() && line.back() == '\r') line.remove_suffix(1);
            // A stray byte ends no reading: the agent goes on and answers the next message, so
            // what it prints after such a line must still reach the page.
            if (is_valid_utf8(line)) {
                on_line(line);
            } else {
                on_line(lossy_utf8(line));
            }
            return true;
        },
        agent_max_line_bytes);
}

std::string could_not_start_text(const std::optional<std::string>& last_stderr_line) {
    if (!last_stderr_line || last_stderr_line->empty()) return "Tavrine could not start.";
    return "Tavrine could not start: " + *last_stderr_line;
}

void read_agent_stdout(OutputRelay relay, platform::UniqueFd out) {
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
    // An agent the program ended (the producer signed out, say) did not fail to start, even
    // when it had not printed a line yet: a warm-up's agent prints nothing until the first message.
    if (!emitted && !relay.ended_by_program->load()) {
        std::optional<std::string> last;
        {
            LastStderr& last_stderr = *relay.last_stderr;
            MutexLock guard(last_stderr.lock);
            last_stderr.ended_signal.wait_for(guard, stderr_settle_time,
                                              [&]() REQUIRES(last_stderr.lock) { return last_stderr.ended; });
            last = last_stderr.line;
        }
        relay.events.emit("assistant", json{{"message", could_not_start_text(last)}, {"type", "error"}});
    }
    relay.busy->store(false);
    relay.events.emit("assistant", json{{"type", "exit"}});
}

void read_agent_stderr(platform::UniqueFd err, std::shared_ptr<LastStderr> last_stderr,
                       std::vector<std::string> secrets, storage::AppLog log) {
    read_agent_lines(err, [&](std::string_view raw) {
        // The agent may echo the token it was given (a refused key, a traceback of its
        // environment) in any shape; nothing of it reaches the log, our error output (which may
        // end up in the desktop's journal) or the page.
        const std::string line = redact_secrets(raw, secrets);
        std::string copy = "[agent.py stderr] " + line + "\n";
        std::fwrite(copy.data(), 1, copy.size(), stderr);
        log.write("assistant", line);
        MutexLock guard(last_stderr->lock);
        last_stderr->line = line;
    });
    err.reset();
    {
        MutexLock guard(last_stderr->lock);
        last_stderr->ended = true;
    }
    last_stderr->ended_signal.notify_all();
}

}  // namespace tavrine::assistant
