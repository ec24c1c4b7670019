#include "shell/run.h"

#include <iostream>

#include "assistant/assistant_state.h"
#include "shell/app_context.h"
#include "shell/window_app.h"

namespace tavrine::shell {

namespace {

constexpr int start_up_failed = 101;

// The exit event: only the Quick Add process would be stopped here, and nothing on this platform
// ever starts one. The agent and the workers end with the process.
void stop_on_exit() {}

}  // namespace

int run() {
    // The one state record, created once and kept until the process ends.
    static auto* assistant = new app_lib::Assistant();

    auto context = run_context_thread(embedded_assets());
    if (!context.ok()) {
        std::cerr << context.error() << std::endl;
        return start_up_failed;
    }

    auto webview = platform::WebViewApp::create();
    if (!webview.ok()) {
        std::cerr << "error while running Tavrine Studio: " << webview.error() << std::endl;
        return start_up_failed;
    }

    // Never destroyed: detached workers may still answer through it while the process ends.
    auto* app = new WindowApp(context.value(), *webview.value(), *assistant);
    if (Status opened = app->open(); !opened.ok()) {
        std::cerr << "Failed to setup app: " << opened.error() << std::endl;
        return start_up_failed;
    }

    webview.value()->run();
    stop_on_exit();
    return app->exit_status();
}

}  // namespace tavrine::shell
