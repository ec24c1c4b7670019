#include "shell/headless_host.h"

#include <algorithm>
#include <chrono>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <thread>

#include "account/account.h"
#include "assistant/assistant.h"
#include "core/blocking_pool.h"
#include "core/json_text.h"
#include "core/main_loop.h"
#include "core/thread_guard.h"
#include "core/thread_safety.h"
#include "platform/descriptor.h"
#include "platform/files.h"
#include "platform/process.h"
#include "shell/bridge.h"
#include "shell/compiled_config.h"
#include "shell/deep_links.h"
#include "shell/dispatch.h"
#include "shell/external_address.h"
#include "shell/output_queue.h"
#include "shell/program_settings.h"
#include "shell/services.h"
#include "shell/setup_hook.h"

namespace tavrine::shell {

namespace {

class LineEmitter : public EventEmitter {
public:
    explicit LineEmitter(OutputQueue& out) : out_(out) {}
    void emit(const std::string& name, const json& payload) override {
        out_.push(wire_json(json{{"event", name}, {"payload", payload}}));
    }

private:
    OutputQueue& out_;
};

// No window: the window commands succeed and change nothing.
class NoWindow : public Window {
public:
    Status set_always_on_top(bool) override { return {}; }
    Status set_appearance(const std::string&) override { return {}; }
    void restore_show_focus() override {}
};

class HeadlessApp : public AppHandle {
public:
    HeadlessApp(OutputQueue& out, MainLoop& loop, const std::vector<std::string>& deep_link_schemes)
        : out_(out), events_(out), loop_(loop), deep_link_schemes_(deep_link_schemes) {}
    EventEmitter& events() override { return events_; }
    Window& main_window() override { return window_; }
    Status open_url(const std::string& url) override { return open_external_address(url); }
    // Only command bodies ask to exit, and each body's caller is still owed its answer, which the
    // body's own thread sends once the body returns. Ending the loop at once would let the host
    // close its output before that answer is written, so the loop ends after it instead.
    void exit(int status) override {
        MutexLock hold(mutex_);
        exit_status_ = status;
        exit_after_answer_from_ = std::this_thread::get_id();
    }
    // Called on the answering thread after each answer is queued.
    void answered() {
        MutexLock hold(mutex_);
        if (exit_after_answer_from_ == std::this_thread::get_id()) loop_.quit();
    }
    void close_page() override {}
    Status restart(const std::filesystem::path& program) override {
        out_.flush();
        return platform::replace_process(
            program, restart_command_line(platform::own_command_line(), deep_link_schemes_));
    }
    int exit_status() {
        MutexLock hold(mutex_);
        return exit_status_;
    }

private:
    OutputQueue& out_;
    LineEmitter events_;
    NoWindow window_;
    MainLoop& loop_;
    const std::vector<std::string> deep_link_schemes_;
    Mutex mutex_;
    int exit_status_ GUARDED_BY(mutex_) = 0;
    std::optional<std::thread::id> exit_after_answer_from_ GUARDED_BY(mutex_);
};

// Counts requests that have not been answered yet.
class PendingCalls {
public:
    void add() {
        MutexLock hold(mutex_);
        ++count_;
    }
    void done() {
        MutexLock hold(mutex_);
        if (--count_ == 0) idle_.notify_all();
    }
    void wait_idle() {
        MutexLock hold(mutex_);
        idle_.wait(hold, [this]() REQUIRES(mutex_) { return count_ == 0; });
    }

private:
    Mutex mutex_;
    ConditionVariable idle_;
    long count_ GUARDED_BY(mutex_) = 0;
};

std::string answer_line(const json& id, const Result<json>& answer) {
    json line =
        answer.ok() ? json{{"id", id}, {"ok", answer.value()}} : json{{"id", id}, {"error", answer.error()}};
    return wire_json(line);
}

enum class LineRead { Line, TooLong, End };

// One request line of at most max_bytes (its "\n" left out), as the bridge bounds a page's
// message: a longer line is read past to its end and answered as too large, so one line of any
// length neither holds the host's memory nor stops the requests after it.
LineRead read_request_line(std::istream& in, std::string& line, std::size_t max_bytes) {
    line.clear();
    std::streambuf& source = *in.rdbuf();
    bool too_long = false;
    bool read_any = false;
    for (int c = source.sbumpc(); c != std::char_traits<char>::eof(); c = source.sbumpc()) {
        read_any = true;
        if (c == '\n') return too_long ? LineRead::TooLong : LineRead::Line;
        if (too_long) continue;
        if (line.size() == max_bytes) {
            too_long = true;
            line.clear();
            line.shrink_to_fit();
            continue;
        }
        line += static_cast<char>(c);
    }
    if (!read_any) return LineRead::End;
    return too_long ? LineRead::TooLong : LineRead::Line;
}

#ifdef TAVRINE_TEST_SEAMS
// Test seam for the host's own tests: TAVRINE_TEST_FAULTS holds {"<command>": {"until_file":
// "path", "fail": "message"}}; the asynchronous work of those commands waits until the file exists
// (a minute at most), so a test decides when it goes on, then fails without an answer.
void install_test_faults(Dispatcher& dispatcher, const std::optional<std::string>& text) {
    if (!text) return;
    auto faults = parse_json_text(*text);
    if (!faults || !faults->is_object()) return;
    dispatcher.set_test_fault_hook([faults = *faults](const std::string& command) {
        auto found = faults.find(command);
        if (found == faults.end() || !found->is_object()) return;
        if (auto release = found->value("until_file", std::string()); !release.empty()) {
            auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(1);
            while (!platform::exists(release) && std::chrono::steady_clock::now() < give_up)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (found->contains("fail")) throw std::runtime_error(found->value("fail", std::string()));
    });
}
#endif

}  // namespace

bool is_start_link(const std::string& argument, const CompiledConfig& config) {
    auto url = normalised_url(argument);
    if (!url) return false;
    const auto& schemes = config.deep_link_schemes;
    return std::find(schemes.begin(), schemes.end(), url->substr(0, url->find(':'))) != schemes.end();
}

int run_headless_host(const HeadlessOptions& options, const CompiledConfig& config) {
    // The environment is read here once; everything below takes its settings from this record.
    const ProgramSettings settings = program_settings_from_environment(config);
    // Never destroyed, like the window's: detached threads (the engine status, the snapshot
    // loop, late workers) may still use them until the process ends with exit_now.
    auto& out = *new OutputQueue(platform::standard_output());
    auto& loop = *new MainLoop();
    auto& app = *new HeadlessApp(out, loop, config.deep_link_schemes);
    platform::HttpOptions account_http;
#ifdef TAVRINE_TEST_SEAMS
    if (settings.test_http_stall) account_http.stall_timeout = *settings.test_http_stall;
#endif
    auto& account = *account::make_program_account(settings.backend, account_http).release();
    auto& assistant = *new assistant::Assistant();
    const auto& services = *new Services(build_services(settings, config, account));
    auto& dispatcher = *new Dispatcher({app, account, assistant, services}, BlockingPool::shared());
    auto& pending = *new PendingCalls();
    auto& deep_links = *new DeepLinkService();
    if (options.start_link) deep_links.set_current({*options.start_link});

#ifdef TAVRINE_TEST_SEAMS
    install_test_faults(dispatcher, settings.test_faults);
#endif
    if (options.run_setup) on_setup(app, deep_links, services);

    std::thread reader([&] {
        run_guarded("request reader", [&] {
            std::string line;
            for (LineRead read;
                 (read = read_request_line(std::cin, line, max_page_message_bytes)) != LineRead::End;) {
                if (read == LineRead::TooLong) {
                    out.push(answer_line(json(), error(oversized_message_text)));
                    continue;
                }
                if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
                auto request = parse_json_text(line);
                if (!request || !request->is_object() || !request->contains("cmd") ||
                    !(*request)["cmd"].is_string()) {
                    out.push(answer_line(
                        request && request->is_object() ? request->value("id", json()) : json(),
                        error("A request is one JSON object with \"id\", \"cmd\" and \"args\".")));
                    continue;
                }
                pending.add();
                loop.post([&, request = std::move(*request)] {
                    json id = request.value("id", json());
                    dispatcher.handle_call(request["cmd"].get<std::string>(),
                                           request.value("args", json::object()),
                                           [&, id](Result<json> answer) {
                                               out.push(answer_line(id, answer));
                                               pending.done();
                                               app.answered();
                                           });
                });
            }
        });
        // Whatever ended the input, the host ends once what was asked is answered.
        pending.wait_idle();
        loop.quit();
    });
    reader.detach();

    loop.run();
    out.flush();
    return app.exit_status();
}

}  // namespace tavrine::shell
