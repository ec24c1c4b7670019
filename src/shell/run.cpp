#include "shell/run.h"

#include <chrono>
#include <iostream>

#include "account/account.h"
#include "assistant/assistant.h"
#include "core/blocking_pool.h"
#include "core/thread_safety.h"
#include "platform/paths.h"
#include "platform/single_instance.h"
#include "platform/utf8_path.h"
#include "platform/web_painting.h"
#include "shell/app_context.h"
#include "shell/instance_start.h"
#include "shell/program_settings.h"
#include "shell/services.h"
#include "shell/setup_hook.h"
#include "shell/startup_trace.h"
#include "shell/window_app.h"
#include "studio/studio.h"

namespace tavrine::shell {

namespace {

constexpr int start_up_failed = 101;
constexpr const char* instance_name = "tavrine-studio";

// Second starts can arrive before the window exists; they wait here until it does.
class SecondStartRelay {
public:
    void arrive(platform::SecondStart start) {
        MutexLock hold(lock_);
        if (app_ == nullptr) {
            waiting_.push_back(std::move(start));
            return;
        }
        hand_to_window(std::move(start));
    }
    void window_ready(WindowApp* app, platform::WebViewApp* webview) {
        MutexLock hold(lock_);
        app_ = app;
        webview_ = webview;
        for (auto& start : waiting_) hand_to_window(std::move(start));
        waiting_.clear();
    }

private:
    void hand_to_window(platform::SecondStart start) REQUIRES(lock_) {
        webview_->post([app = app_, start = std::move(start)] {
            app->on_second_instance(start.argv, start.working_folder);
        });
    }

    Mutex lock_;
    WindowApp* app_ GUARDED_BY(lock_) = nullptr;
    platform::WebViewApp* webview_ GUARDED_BY(lock_) = nullptr;
    std::vector<platform::SecondStart> waiting_ GUARDED_BY(lock_);
};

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
    // The relay and the state record live until the process ends.
    static auto* relay = new SecondStartRelay();
    auto claim =
        platform::claim_single_instance(instance_name, {argv, working_folder()},
                                        [](platform::SecondStart start) { relay->arrive(std::move(start)); });
    const auto claimed = std::chrono::system_clock::now();
    const ClaimVerdict verdict = after_claim(claim);
    if (!verdict.message.empty()) std::cerr << verdict.message << std::endl;
    switch (verdict.next) {
        case AfterClaim::EndHandedOver: return 0;
        case AfterClaim::EndUnanswered: return start_up_failed;
        case AfterClaim::OpenWindow: break;
    }

    // The compiled configuration and the environment are read here once; everything below takes
    // them from these records.
    auto read_config = compiled_config();
    if (!read_config.ok()) {
        std::cerr << read_config.error() << std::endl;
        return start_up_failed;
    }
    static const auto* config = new CompiledConfig(std::move(read_config.value()));
    static const auto* settings = new ProgramSettings(program_settings_from_environment(*config));
    if (settings->trace_startup) {
        trace_startup_step("program entered", entered);
        trace_startup_step("single instance claimed", claimed);
        trace_startup_step("settings read");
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
    relay->window_ready(app, webview.value().get());
    on_setup(*app, app->deep_links(), *services);
    if (settings->trace_startup) trace_startup_step("setup done");

    webview.value()->run();
    app->report_stalls();
    stop_on_exit();
    return app->exit_status();
}

}  // namespace tavrine::shell
