#include "shell/window_app.h"

#include <chrono>
#include <fstream>
#include <future>
#include <iostream>
#include <sstream>
#include <utility>

#include "core/json_text.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/thread.h"
#include "platform/utf8_path.h"
#include "shell/command_args.h"
#include "shell/external_address.h"
#include "shell/setup_hook.h"
#include "shell/shell_operations.h"
#include "shell/startup_trace.h"
#include "storage/made_folders.h"
#include "studio/studio.h"

namespace tavrine::shell {

namespace {

// How long close_page() waits for the web view to end: beyond the end's own limits (the page's
// task, then each of its two kinds of processes).
constexpr std::chrono::seconds page_close_limit{90};

}  // namespace

WindowApp::WindowApp(const AppContext& context, platform::WebViewApp& webview, account::Account& account,
                     assistant::Assistant& assistant, const Services& services,
                     const ProgramSettings& settings)
    : context_(context),
      settings_(settings),
      webview_(webview),
      dispatcher_({*this, account, assistant, services}, BlockingPool::shared()),
      bridge_(dispatcher_, *this, context.permissions, context.config.window.label),
      outbox_([this](std::function<void()> work) { webview_.post_when_idle(std::move(work)); },
              [this](const std::vector<std::string>& batch, std::function<void()> handled) {
                  deliver_batch(batch, std::move(handled));
              }) {}

void WindowApp::on_main(std::function<void()> work) {
    if (webview_.on_main_thread())
        work();
    else
        webview_.post(std::move(work));
}

bool WindowApp::on_second_instance(const std::vector<std::string>& argv, const std::string&) {
    if (ending_) return false;
    if (auto url = deep_link_of_command_line(argv, context_.config.deep_link_schemes)) {
        deep_links_.set_current({*url});
        deep_links_.raise_new_urls({*url});
    }
    restore_show_focus();
    return true;
}

Status WindowApp::open_url(const std::string& url) {
    return open_external_address(url);
}

void WindowApp::exit(int status) {
    exit_status_ = status;
    on_main([this] {
        ending_ = true;
        webview_.quit();
    });
}

void WindowApp::close_page() {
    auto ended = std::make_shared<std::promise<void>>();
    std::future<void> gone = ended->get_future();
    on_main([this, ended] {
        ending_ = true;
        // The window's close must not end the program: its caller ends it once it is done.
        page_closed_ = [] {};
        webview_.end_web_view([ended] { ended->set_value(); });
    });
    // The bound covers an end that never comes.
    (void)gone.wait_for(page_close_limit);
}

Status WindowApp::restart(const std::filesystem::path& program) {
    // The exit work of any exit.
    studio::stop_quick_add();
    if (!platform::exists(program)) return error(platform::utf8_from_path(program) + " is not there.");
    auto argv = restart_command_line(platform::own_command_line(), context_.config.deep_link_schemes);
    // The web view ends first, so the new process finds what the page wrote last.
    on_main([this, program, argv = std::move(argv)] {
        webview_.end_web_view([this, program, argv] {
            const Status replaced = platform::replace_process(program, argv);
            // The window is gone: a failed replacement ends the program with the sentence.
            std::cerr << "Tavrine Studio could not restart: " << replaced.error() << std::endl;
            this->exit(1);
        });
    });
    return {};
}

Status WindowApp::on_main_and_wait(const std::function<Status()>& work) {
    if (webview_.on_main_thread()) return work();
    std::promise<Status> done;
    webview_.post([&] { done.set_value(work()); });
    return done.get_future().get();
}

Status WindowApp::set_always_on_top(bool on) {
    return on_main_and_wait([&] { return webview_.set_always_on_top(on); });
}

Status WindowApp::set_appearance(const std::string& mode) {
    std::optional<bool> dark;
    if (mode == "dark")
        dark = true;
    else if (mode == "light")
        dark = false;
    return on_main_and_wait([&] { return webview_.set_dark_appearance(dark); });
}

void WindowApp::restore_show_focus() {
    on_main([this] { webview_.restore_show_focus(); });
}

void WindowApp::emit(const std::string& name, const json& payload) {
    outbox_.event(name, wire_json(payload));
}

void WindowApp::deliver_batch(const std::vector<std::string>& batch, std::function<void()> handled) {
    if (settings_.trace_startup) {
        trace_startup_step("delivered " + traced_calls(batch));
        handled = [handled = std::move(handled)] {
            trace_startup_step("handled");
            handled();
        };
    }
    timed(R"({"name":"delivery to the page"})", [&] { webview_.deliver_to_page(batch, std::move(handled)); });
}

void WindowApp::call(const std::string& operation, const json& args, std::function<void(Result<json>)> done) {
    ShellServices services{context_, webview_, deep_links_, *this};
    call_shell_operation(services, operation, args, std::move(done));
}

platform::WebResponse WindowApp::serve(const std::string& path) {
    if (settings_.trace_startup) trace_startup_step("served " + path);
    auto file = context_.assets.serve(path);
    if (!file) return {404, "text/plain", "Not found", {}};
    return {200,
            file->content_type,
            std::move(file->bytes),
            {{"Content-Security-Policy", context_.config.content_security_policy},
             {"X-Content-Type-Options", "nosniff"}}};
}

void WindowApp::on_message(const std::string& json_text, bool own_top_frame,
                           std::function<void(std::string)> reply) {
    note_first_message();
    timed(json_text, [&] {
        // Answers may come from worker threads; the page is answered on the main thread.
        std::string timed_as = stalls_ ? json_text : std::string();
        bridge_.handle(json_text, own_top_frame, [this, reply, timed_as](std::string answer) {
            on_main([this, reply, timed_as, answer = std::move(answer)] {
                timed(timed_as, [&] { reply(answer); });
            });
        });
    });
}

void WindowApp::note_first_message() {
    if (settings_.trace_startup && !std::exchange(first_message_seen_, true))
        trace_startup_step("first page message");
}

std::string WindowApp::traced_calls(const std::vector<std::string>& batch) {
    // The batch holds triples: "answer", the call's number, its answer; or "event", name, payload.
    // A call is answered once, so its name is forgotten once told: a traced run that goes on
    // polling keeps no record of every call it made.
    std::string told;
    for (std::size_t at = 0; at + 2 < batch.size(); at += 3) {
        if (!told.empty()) told += ",";
        if (batch[at] != "answer") {
            told += "event " + batch[at + 1];
        } else if (auto named = traced_call_names_.extract(batch[at + 1])) {
            told += named.mapped();
        } else {
            told += batch[at + 1];
        }
    }
    return told;
}

Result<std::vector<std::string>> WindowApp::on_calls(const std::string& calls_text, bool own_top_frame) {
    note_first_message();
    if (settings_.trace_startup) {
        std::string names;
        if (auto calls = parse_json_text(calls_text); calls && calls->is_array())
            for (const json& call : *calls) {
                if (!call.is_object()) continue;
                std::string name = call.value("name", call.value("op", std::string("?")));
                traced_call_names_[call.value("call", std::string())] = name;
                names += (names.empty() ? "" : ",") + name;
            }
        trace_startup_step("calls " + names);
    }
    Result<std::vector<std::string>> handled = std::vector<std::string>{};
    timed(calls_text, [&] {
        // Answers may come from worker threads; the outbox brings them to the main thread.
        handled = bridge_.handle_calls(
            calls_text, own_top_frame,
            [this](const std::string& call, std::string answer) { outbox_.answer(call, std::move(answer)); });
    });
    const std::vector<std::string> calls = TRY(std::move(handled));
    // The answers made meanwhile go back as the reply, behind every event made before them. What
    // waits belongs to the page's own top frame: another frame's reply carries none of it, and
    // that frame's answers reach the page under numbers it never sent. A message without a call
    // to answer names no page load to carry anything to.
    if (!own_top_frame || calls.empty()) return std::vector<std::string>{};
    std::vector<std::string> ready = outbox_.take(page_of_call(calls.front()));
    if (settings_.trace_startup) trace_startup_step("replied " + traced_calls(ready));
    return ready;
}

void WindowApp::timed(const std::string& message_text, const std::function<void()>& work) {
    if (!stalls_) return work();
    const auto started = std::chrono::steady_clock::now();
    const auto cpu_before = platform::thread_cpu_time();
    work();
    stalls_->note(message_text, std::chrono::steady_clock::now() - started,
                  platform::thread_cpu_time() - cpu_before);
}

void WindowApp::report_stalls() {
    if (stalls_) std::cerr << "STALL " << stalls_->whole_run() << std::endl;
}

void WindowApp::on_external_navigation(const std::string& url) {
    if (context_.permissions.opener_allows(url)) (void)open_url(url);
}

#ifdef TAVRINE_TEST_SEAMS
// Test seam: the test probe script prints lines, emits events through the real queue, asks for
// screenshots, a resize and the stall report's figures, and closes the window. The reply tells the
// script that what it asked is done: a screenshot once the picture is written, a resize once a
// frame at the new size is, anything else at once.
void WindowApp::on_test_probe_message(const std::string& json_text, std::function<void(std::string)> reply) {
    auto message = parse_json_text(json_text);
    if (!message || !message->is_object()) return reply("null");
    bool answered_later = false;
    if (message->contains("print")) {
        std::cout << "PROBE " << (*message)["print"].dump() << std::endl;
    }
    if (message->contains("screenshot") && (*message)["screenshot"].is_string()) {
        std::string path = (*message)["screenshot"].get<std::string>();
        answered_later = true;
        webview_.save_test_screenshot(path, [path, reply](Status saved) {
            const std::string written = json{{"screenshot", path}, {"ok", saved.ok()}}.dump();
            std::cout << "PROBE " << written << std::endl;
            reply(written);
        });
    }
    if (message->contains("emit") && (*message)["emit"].is_object()) {
        const json& event = (*message)["emit"];
        if (event.contains("name") && event["name"].is_string())
            emit(event["name"].get<std::string>(), event.value("payload", json()));
    }
    if (message->contains("resize") && (*message)["resize"].is_array() && (*message)["resize"].size() == 2 &&
        (*message)["resize"][0].is_number_integer() && (*message)["resize"][1].is_number_integer()) {
        // A message asking for both is answered by its screenshot.
        std::function<void(std::string)> answer = answered_later ? [](std::string) {} : reply;
        answered_later = true;
        webview_.resize_for_test((*message)["resize"][0].get<int>(), (*message)["resize"][1].get<int>(),
                                 [answer](bool shown) {
                                     answer(json{{"frame_at_new_size", shown}}.dump());
                                 });
    }
    if (stalls_ && message->contains("stall") && (*message)["stall"].is_string())
        std::cout << "STALL " << stalls_->take_phase((*message)["stall"].get<std::string>()) << std::endl;
    if (!answered_later) reply("null");
    if (message->contains("close") && (*message)["close"] == true) webview_.close_window();
}
#endif

void WindowApp::on_closing() {
    ending_ = true;
}

void WindowApp::on_closed() {
    ending_ = true;
    if (auto closed = std::exchange(page_closed_, nullptr)) return closed();
    webview_.quit();
}

}  // namespace tavrine::shell

namespace tavrine::shell {

Status WindowApp::open() {
    platform::WebViewOptions options;
    options.window = context_.config.window.settings;
    // Stored at the size the window sets: the page's large icon took the window about 28 ms to
    // decode while it opened.
    if (auto icon = context_.assets.serve("/assets/window-icon.png");
        icon && icon->content_type == "image/png")
        options.icon_png = std::move(icon->bytes);
    options.user_script = context_.bridge_script;
    // Made and recorded before WebKit would make it, which no removal could tell from the producer's.
    if (web_data_root().is_absolute())
        (void)storage::create_recorded_folders(web_data_root() / "webview", settings_.folders);
    options.data_folder = platform::utf8_from_path(web_data_root() / "webview");
    options.max_message_bytes = max_page_message_bytes;
    options.oversized_message_text = oversized_message_text;
    if (settings_.trace_startup) options.trace_load = [](std::string_view step) { trace_startup_step(step); };
#ifdef TAVRINE_TEST_SEAMS
    if (const auto& probe = settings_.test_probe) {
        std::ifstream in(*probe);
        std::ostringstream text;
        text << in.rdbuf();
        options.test_probe_script = text.str();
    }
    if (settings_.test_frames) options.test_frames_folder = *settings_.test_frames;
#endif
    if (settings_.stall_watch) stalls_ = StallReport::start_watching();
    return webview_.open_window(options, *this);
}

std::filesystem::path WindowApp::web_data_root() const {
    return settings_.folders.app_data;
}

}  // namespace tavrine::shell
