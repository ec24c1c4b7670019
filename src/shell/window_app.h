#pragma once
// The program with its window: the application handle the commands see, the page's bridge, the
// shell's own operations and the event queue, over the platform's web view.
//
// Thread-safety: AppHandle and EventEmitter members may be called from any thread; everything
// else runs on the main thread.

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/thread_safety.h"
#include "platform/webview.h"
#include "shell/app_context.h"
#include "shell/bridge.h"
#include "shell/deep_links.h"
#include "shell/page_outbox.h"
#include "shell/program_settings.h"
#include "shell/services.h"
#include "shell/stall_report.h"

namespace tavrine::shell {

class WindowApp : public AppHandle,
                  public Window,
                  public EventEmitter,
                  public ShellOperations,
                  public platform::WebViewDelegate {
public:
    // The services and settings of this run must outlive the window.
    WindowApp(const AppContext& context, platform::WebViewApp& webview, account::Account& account,
              assistant::Assistant& assistant, const Services& services, const ProgramSettings& settings);

    Status open();
    DeepLinkService& deep_links() { return deep_links_; }
    // A later start of the program: its deep link goes to the page, and the window comes forward.
    // False, and nothing done, once the program has begun to end: the start is not shown.
    bool on_second_instance(const std::vector<std::string>& argv, const std::string& working_folder);

    // AppHandle
    EventEmitter& events() override { return *this; }
    Window& main_window() override { return *this; }
    Status open_url(const std::string& url) override;
    void exit(int status) override;
    void close_page() override;
    Status restart(const std::filesystem::path& program) override;

    // Window
    Status set_always_on_top(bool on) override;
    Status set_appearance(const std::string& mode) override;
    void restore_show_focus() override;

    // EventEmitter: queued, then delivered on the main loop in emission order, in one batch with
    // the answers made meanwhile.
    void emit(const std::string& name, const json& payload) override;

    // ShellOperations
    void call(const std::string& operation, const json& args,
              std::function<void(Result<json>)> done) override;

    // WebViewDelegate
    platform::WebResponse serve(const std::string& path) override;
    void on_message(const std::string& json_text, bool own_top_frame,
                    std::function<void(std::string)> reply) override;
    Result<std::vector<std::string>> on_calls(const std::string& calls_text, bool own_top_frame) override;
    void on_external_navigation(const std::string& url) override;
    void on_closing() override;
    void on_closed() override;

    Dispatcher& dispatcher() { return dispatcher_; }
    int exit_status() const { return exit_status_; }
    // Writes the whole run's stall figures to the error output when the stall watch is on.
    void report_stalls();

private:
    // The folder of the page's website data: the per-user application data folder.
    std::filesystem::path web_data_root() const;
    // Runs work on the main thread, at once when already there.
    void on_main(std::function<void()> work);
    // Runs work on the main thread and waits for its status; at once when already there.
    Status on_main_and_wait(const std::function<Status()>& work);
    // Tells the first page message on the error stream under the start-up trace switch.
    void note_first_message();
    // Under the start-up trace switch: what a batch for the page holds, its answers by command.
    std::string traced_calls(const std::vector<std::string>& batch);
    // Hands one batch of events and answers to the page, timed like a message; `handled` runs once
    // the page has taken it.
    void deliver_batch(const std::vector<std::string>& batch, std::function<void()> handled);
    // Runs main-thread work for a bridge message, timed for the stall report when it is on.
    void timed(const std::string& message_text, const std::function<void()>& work);

    const AppContext& context_;
    const ProgramSettings& settings_;
    platform::WebViewApp& webview_;
    Dispatcher dispatcher_;
    Bridge bridge_;

    PageOutbox outbox_;

    DeepLinkService deep_links_;

    int exit_status_ = 0;
    // Set once the window has begun to close or the web view to end, or an exit was asked (main
    // thread only): a later start is then not shown.
    bool ending_ = false;
    // Set by close_page(): the window's close then runs it instead of ending the program, which
    // close_page()'s caller (the removal) ends itself once it is done (main thread only).
    std::function<void()> page_closed_;
    std::unique_ptr<StallReport> stalls_;  // only with the stall watch switch

    // With the start-up trace switch (settings_.trace_startup) the first bridge message is told on
    // the error stream, so a start-up benchmark can time it from outside. Off by default.
    bool first_message_seen_ = false;
    // Under the same switch, the command of each call number the page sent and not yet answered
    // (main thread only).
    std::map<std::string, std::string> traced_call_names_;

#ifdef TAVRINE_TEST_SEAMS
public:
    // WebViewDelegate, built only with TAVRINE_TEST_SEAMS: the test probe script's messages.
    void on_test_probe_message(const std::string& json_text, std::function<void(std::string)> reply) override;
#endif
};

}  // namespace tavrine::shell
