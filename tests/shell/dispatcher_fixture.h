#pragma once
// The real command table behind a Dispatcher of its own, for the shell's tests: a recording
// application handle, an in-memory keyring and a pool, in a home of its own with no backend and
// no session bus, so nothing a test calls reaches the network or the keyring of whoever runs it.

#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <string_view>

#include "platform/memory_credential_store.h"
#include "shell/dispatch.h"
#include "shell/program_settings.h"
#include "shell/services.h"
#include "support/recording_app.h"
#include "support/temp_env.h"
#include "support/test_folders.h"

namespace tavrine::test {

struct DispatcherFixture {
    DispatcherFixture() = default;
    // With this wait for a file held elsewhere in place of the program's.
    explicit DispatcherFixture(std::chrono::milliseconds lock_wait)
        : lock_wait_ms(std::to_string(lock_wait.count())) {}

    // The wait for a file held elsewhere (TAVRINE_TEST_LOCK_WAIT_MS); nothing: the program's.
    std::optional<std::string> lock_wait_ms;
    IsolatedHome home;
    // No session bus: nothing a test calls may reach the keyring of whoever runs the tests.
    ScopedEnv no_bus{{"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tavrine-tests"}};
    shell::CompiledConfig config = shell::compiled_config().value();
    // The program's settings with a backend that refuses, no Live, and the home's folders.
    shell::ProgramSettings settings = shell::read_program_settings(
        [this](const char* name) -> std::optional<std::string> {
            if (name == std::string_view("TAVRINE_BACKEND_URL")) return "http://127.0.0.1:9";
            if (name == std::string_view("TAVRINE_LIVE_PORT")) return std::to_string(home.no_live_port());
            if (name == std::string_view("TAVRINE_TEST_LOCK_WAIT_MS")) return lock_wait_ms;
            return folder_environment_under(home.home())(name);
        },
        config);
    RecordingApp app;
    platform::MemoryCredentialStore store;
    account::Account account{{settings.backend, &store}};
    assistant::Assistant assistant;
    shell::Services services = shell::build_services(settings, config, account);
    BlockingPool pool;
    shell::Dispatcher dispatcher{{app, account, assistant, services}, pool};

    // Dispatches and waits for the one answer.
    Result<json> call(const std::string& name, const json& arguments) {
        std::promise<Result<json>> answered;
        auto answer = answered.get_future();
        dispatcher.handle_call(name, arguments, [&](Result<json> r) { answered.set_value(std::move(r)); });
        if (answer.wait_for(std::chrono::seconds(20)) != std::future_status::ready)
            return error("no answer within 20 s");
        return answer.get();
    }
};

}  // namespace tavrine::test
