#include "shell/run.h"

#include <chrono>
#include <iostream>

#include "account/account.h"
#include "assistant/assistant.h"
#include "core/blocking_pool.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/session_watch.h"
#include "platform/single_instance.h"
#include "platform/start_failure_dialog.h"
#include "platform/utf8_path.h"
#include "platform/web_painting.h"
#include "shell/app_context.h"
#include "shell/instance_start.h"
#include "shell/program_settings.h"
#include "shell/second_start_relay.h"
#include "shell/services.h"
#include "shell/setup_hook.h"
#include "shell/startup_trace.h"
#include "shell/window_app.h"
#include "studio/studio.h"

namespace tavrine::shell {

namespace {

constexpr int start_up_failed = 101;
constexpr const char* instance_name = "tavrine-studio";

std::string working_folder() {
    return platform::utf8_from_path(platform::working_folder());
}

// The exit event: the Quick Add process, when one is held, is the only thing stopped here. The
// agent and the workers end with the process.
void stop_on_exit() {
    studio::stop_quick_add();
}

}  // namespace

int run(const std::vector<std::string>& argv) {
    const auto entered = std::chrono::system_clock::now();
    // First: it sets the environment, which only a process with no other thread may do.
    platform::choose_web_painting();
    // A restart into an update is this same process: the old program's children are ours now.
    platform::reap_inherited_children();
    // The compiled configuration and the environment are read here once; everything below takes
    // them from these records.
    auto read_config = compiled_config();
    if (!read_config.ok()) {
        std::cerr << read_config.error() << std::endl;
        return start_up_failed;
    }
    static const auto* config = new CompiledConfig(std::move(read_config.value()));
    static const auto* settings = new ProgramSettings(program_settings_from_environment(*config));
    const auto settings_read = std::chrono::system_clock::now();
    // The relay and the state record live until the process ends.
    static auto* relay = new SecondStartRelay();
    // What this program tells a later start of itself, and what that start compares with its own.
    const std::string about = settings_about(settings->backend.url, settings->live_port);
    platform::ClaimPlaces places;
    // Two programs must never share the data folder: a start with another runtime folder or
    // another application data folder still meets the program running on it.
    places.data_folder = settings->folders.data;
    places.about_self = about;
    auto claim = platform::claim_single_instance(
        instance_name, {argv, working_folder()},
        [](platform::SecondStart start, std::shared_ptr<platform::SecondStartReply> reply) {
            relay->arrive(std::move(start), std::move(reply));
        },
        places);
    const auto claimed = std::chrono::system_clock::now();
    const ClaimVerdict verdict = after_claim(claim, about);
    if (!verdict.message.empty()) std::cerr << verdict.message << std::endl;
    switch (verdict.next) {
        case AfterClaim::EndHandedOver: return 0;
        case AfterClaim::EndUnanswered:
        case AfterClaim::EndUnguarded:
            // Started from the desktop, the producer has no terminal to read it on.
            platform::show_start_failure("Tavrine Studio could not start.", verdict.message);
            return start_up_failed;
        case AfterClaim::OpenWindow: break;
    }

    if (settings->trace_startup) {
        trace_startup_step("program entered", entered);
        trace_startup_step("settings read", settings_read);
        trace_startup_step("single instance claimed", claimed);
    }
    static auto* account = account::make_program_account(settings->backend).release();
    static auto* assistant = new assistant::Assistant();
    static const auto* services = new Services(build_services(*settings, *config, *account));
    if (settings->trace_startup) trace_startup_step("services built");
    auto context = run_context_thread(*config, embedded_assets());
    if (!context.ok()) {
        std::cerr << context.error() << std::endl;
        return start_up_failed;
    }

    if (settings->trace_startup) trace_startup_step("context read");
    auto webview = platform::WebViewApp::create();
    if (!webview.ok()) {
        std::cerr << "error while running Tavrine Studio: " << webview.error() << std::endl;
        return start_up_failed;
    }

    if (settings->trace_startup) trace_startup_step("toolkit started");
    // The first credential lookup opens the connection to the keyring, which takes tens of
    // milliseconds; made while the web process starts, the page's own lookup at boot finds it open.
    // Not before the toolkit has started: both open the session bus, and the toolkit's start waited
    // for the lookup's.
    BlockingPool::shared().submit([] { (void)account->has_account(); });
    // Never destroyed: detached workers may still answer through it while the process ends.
    auto* app = new WindowApp(context.value(), *webview.value(), *account, *assistant, *services, *settings);
    if (auto url = deep_link_of_command_line(argv, config->deep_link_schemes))
        app->deep_links().set_current({*url});
    if (Status opened = app->open(); !opened.ok()) {
        std::cerr << "Failed to setup app: " << opened.error() << std::endl;
        return start_up_failed;
    }
    if (settings->trace_startup) trace_startup_step("window opened");
    relay->window_ready(
        {[webview = webview.value().get()](std::function<void()> work) { webview->post(std::move(work)); },
         [app](const platform::SecondStart& start) {
             return app->on_second_instance(start.argv, start.working_folder);
         }});
    on_setup(*app, app->deep_links(), *services);
    if (settings->trace_startup) trace_startup_step("setup done");

    // A program whose desktop session has ended closes as if its window were closed, and takes
    // its agent's whole process group with it: nobody is left to use any of them.
    bool session_ended = false;
    auto session = platform::watch_desktop_session([app, &session_ended] {
        std::cerr << "Tavrine Studio ends: its desktop session has ended." << std::endl;
        session_ended = true;
        app->exit(0);
    });

    webview.value()->run();
    relay->program_ended();
    app->report_stalls();
    if (session_ended) assistant->stop_agent();
    stop_on_exit();
    return app->exit_status();
}

}  // namespace tavrine::shell
