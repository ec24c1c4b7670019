#pragma once
// The real command table behind a Dispatcher of its own, for the shell's tests: a recording
// application handle, an in-memory keyring and a pool, in a home of its own with no backend and
// no session bus, so nothing a test calls reaches the network or the keyring of whoever runs it.

#include <chrono>
#include <future>
#include <string>

#include "platform/memory_credential_store.h"
#include "shell/dispatch.h"
#include "support/recording_app.h"
#include "support/temp_env.h"

namespace tavrine::test {

struct DispatcherFixture {
    IsolatedHome home;
    ScopedEnv backend{{"TAVRINE_BACKEND_URL", "http://127.0.0.1:9"},
                      {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tavrine-tests"}};
    RecordingApp app;
    platform::MemoryCredentialStore store;
    account::Account account{{account::backend_settings_from_env(), &store}};
    assistant::Assistant assistant;
    BlockingPool pool;
    shell::Dispatcher dispatcher{{app, account, assistant}, pool};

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
