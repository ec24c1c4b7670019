#include "shell/dispatch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <regex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "dispatcher_fixture.h"
#include "support/assistant_peer.h"

using namespace tavrine;
using namespace tavrine::shell;
using tavrine::test::RecordingEmitter;

using Fixture = test::DispatcherFixture;

TEST(CommandTable, EveryCommandCalledWithNothingRunsOrNamesItsFirstRequiredKey) {
    Fixture f;
    // Work that leaves the machine is not wanted here: asynchronous bodies without required keys
    // stop at the fault hook, which proves they were found and reached their work.
    f.dispatcher.set_test_fault_hook([](const std::string&) { throw std::runtime_error("swept"); });
    for (const auto& command : command_table()) {
        const ArgSpec* first_required = nullptr;
        for (const auto& spec : command.args)
            if (spec.kind != ArgKind::TextOrNull && spec.kind != ArgKind::JsonOrNull) {
                first_required = &spec;
                break;
            }
        auto answer = f.call(command.name, json::object());
        if (first_required != nullptr) {
            ASSERT_FALSE(answer.ok()) << command.name;
            EXPECT_EQ(answer.error(), "invalid args `" + std::string(first_required->key) +
                                          "` for command `" + command.name + "`: command " + command.name +
                                          " missing required key " + first_required->key);
        } else if (!answer.ok()) {
            EXPECT_EQ(answer.error().find("invalid args"), std::string::npos)
                << command.name << ": " << answer.error();
        }
    }
}

TEST(Dispatch, RejectsWrongKindsUnknownNamesAndIgnoresExtraKeys) {
    Fixture f;
    struct Case {
        std::string name;
        json args;
        std::string expected;  // the rejection, or "" when the arguments pass
    };
    const std::vector<Case> cases = {
        {"set_appearance",
         {{"mode", 5}},
         "invalid args `mode` for command `set_appearance`: invalid type: integer `5`, expected a string"},
        {"set_appearance",
         {{"mode", nullptr}},
         "invalid args `mode` for command `set_appearance`: invalid type: null, expected a string"},
        {"set_appearance",
         {{"mode", 1.5}},
         "invalid args `mode` for command `set_appearance`: invalid type: floating point `1.5`, expected a "
         "string"},
        {"set_appearance",
         {{"mode", json::array()}},
         "invalid args `mode` for command `set_appearance`: invalid type: sequence, expected a string"},
        {"set_enhance",
         {{"enabled", "false"}},
         "invalid args `enabled` for command `set_enhance`: invalid type: string \"false\", expected a "
         "boolean"},
        {"set_always_on_top",
         {{"on", 1}},
         "invalid args `on` for command `set_always_on_top`: invalid type: integer `1`, expected a boolean"},
        {"delete_account",
         {{"reason", 3}},
         "invalid args `reason` for command `delete_account`: invalid type: integer `3`, expected a string"},
        {"save_chat",
         {{"id", "1"}, {"title", "t"}, {"messages", json::array()}},
         "invalid args `startedAt` for command `save_chat`: command save_chat missing required key "
         "startedAt"},
        {"save_chat",
         {{"title", 5}},
         "invalid args `id` for command `save_chat`: command save_chat missing required key id"},
        {"Chat_send", {{"text", "hi"}}, "Command Chat_send not found"},
        {"chat_send ", {{"text", "hi"}}, "Command chat_send  not found"},
        {"chatsend", {{"text", "hi"}}, "Command chatsend not found"},
        {"set_appearance", {{"mode", "dark"}, {"other", 5}}, ""},
        {"set_always_on_top", {{"on", true}}, ""},
        {"set_appearance", json::array({"dark"}),
         "invalid args `mode` for command `set_appearance`: command set_appearance missing required key "
         "mode"},
    };
    for (const auto& c : cases) {
        auto answer = f.call(c.name, c.args);
        if (c.expected.empty()) {
            EXPECT_TRUE(answer.ok()) << c.name << ": " << answer.error();
        } else {
            ASSERT_FALSE(answer.ok()) << c.name << " " << c.args.dump();
            EXPECT_EQ(answer.error(), c.expected);
        }
    }
    EXPECT_TRUE(f.app.window.on_top);
    EXPECT_EQ(f.app.window.appearance, "dark");
}

TEST(Dispatch, OptionalKeysReadNullAndMissingAsAbsent) {
    Args args =
        read_args("delete_account", {{"reason", ArgKind::TextOrNull}, {"comment", ArgKind::TextOrNull}},
                  json{{"reason", nullptr}, {"comment", "bye"}})
            .value();
    EXPECT_FALSE(args.optional_text("reason").has_value());
    EXPECT_EQ(args.optional_text("comment"), "bye");
    Args profile =
        read_args("save_profile", {{"profile", ArgKind::Json}}, json{{"profile", nullptr}}).value();
    EXPECT_TRUE(profile.value("profile").is_null());
}

TEST(Dispatch, OptionalBooleansAndNumbersTakeOnlyTheirOwnType) {
    const std::vector<ArgSpec> specs{{"directory", ArgKind::BooleanOrNull}, {"code", ArgKind::IntegerOrNull}};
    const struct {
        json arguments;
        const char* refusal;  // nothing: read
    } cases[] = {
        {json::object(), nullptr},
        {{{"directory", true}, {"code", -3}}, nullptr},
        {{{"directory", nullptr}, {"code", 2147483647}}, nullptr},
        {{{"directory", "yes"}},
         "invalid args `directory` for command `op`: invalid type: string \"yes\", expected a boolean"},
        {{{"directory", 1}},
         "invalid args `directory` for command `op`: invalid type: integer `1`, expected a boolean"},
        {{{"code", "x"}}, "invalid args `code` for command `op`: invalid type: string \"x\", expected i32"},
        {{{"code", 1.5}},
         "invalid args `code` for command `op`: invalid type: floating point `1.5`, expected i32"},
        {{{"code", 2147483648u}},
         "invalid args `code` for command `op`: invalid type: integer `2147483648`, expected i32"},
        {{{"code", -2147483649LL}},
         "invalid args `code` for command `op`: invalid type: integer `-2147483649`, expected i32"},
    };
    for (const auto& row : cases) {
        auto read = read_args("op", specs, row.arguments);
        if (row.refusal == nullptr)
            EXPECT_TRUE(read.ok()) << row.arguments;
        else
            EXPECT_EQ(read.error(), row.refusal) << row.arguments;
    }
    Args args = read_args("op", specs, json{{"directory", false}, {"code", -3}}).value();
    EXPECT_EQ(args.optional_boolean("directory"), false);
    EXPECT_EQ(args.optional_integer("code"), -3);
}

TEST(Dispatch, FailedAsynchronousWorkAnswersTheFallbackOrTheTaskText) {
    Fixture f;
    f.dispatcher.set_test_fault_hook([](const std::string& command) {
        if (command == "sign_in") throw 42;  // no message to show
        throw std::runtime_error("disk \"full\"");
    });
    const std::vector<std::pair<std::string, json>> fallbacks = {
        {"ableton_status", {{"connected", false}}},
        {"account_status", "limited"},
        {"chat_history", {{"memo", json::array()}, {"messages", json::array()}}},
        {"list_snapshots", {{"snapshots", json::array()}}},
        {"snapshot_projects", {{"projects", json::array()}, {"total", 0}}},
        {"count_audio", 0},
        {"detect_sample_banks", json::array()},
        {"sample_index_info", nullptr},
    };
    const json args = {{"email", "a@b.c"}, {"path", "/x"}};
    for (const auto& [name, expected] : fallbacks) {
        auto answer = f.call(name, args);
        ASSERT_TRUE(answer.ok()) << name;
        EXPECT_EQ(answer.value(), expected) << name;
    }
    auto append = f.call("chat_append", {{"role", "user"}, {"text", "hi"}});
    ASSERT_FALSE(append.ok());
    EXPECT_TRUE(
        std::regex_match(append.error(), std::regex(R"(task \d+ panicked with message "disk \\"full\\"")")))
        << append.error();
    auto sign_in = f.call("sign_in", {{"email", "a"}, {"password", "b"}});
    ASSERT_FALSE(sign_in.ok());
    EXPECT_TRUE(std::regex_match(sign_in.error(), std::regex(R"(task \d+ panicked)"))) << sign_in.error();
}

TEST(Dispatch, ALongAsynchronousJobDoesNotDelayAnother) {
    Fixture f;
    std::promise<void> release;
    auto released = release.get_future().share();
    f.dispatcher.set_test_fault_hook([released](const std::string& command) {
        if (command == "index_samples") released.wait();
    });
    std::promise<Result<json>> slow_answer;
    f.dispatcher.handle_call("index_samples", json::object(),
                             [&](Result<json> r) { slow_answer.set_value(std::move(r)); });
    auto quick = f.call("chat_history", json::object());  // must be answered while index_samples still waits
    release.set_value();
    EXPECT_TRUE(quick.ok()) << quick.error();
    EXPECT_EQ(slow_answer.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
}

TEST(Dispatch, TheCommandsWorkOnTheAssistantRecordTheyWereGiven) {
    Fixture f;
    EXPECT_FALSE(assistant::AssistantTestPeer::has_agent(f.assistant));
    // Stop with no agent running only clears the busy mark, so it shows which record it changed.
    f.assistant.set_busy(true);
    auto stopped = f.call("chat_stop", json::object());
    ASSERT_TRUE(stopped.ok()) << stopped.error();
    EXPECT_FALSE(f.assistant.busy());
}

TEST(Dispatch, OrderedCommandsAnswerOffTheCallingThreadInTheOrderOfTheirCalls) {
    Fixture f;
    const auto caller = std::this_thread::get_id();
    struct Call {
        std::string name;
        json args;
    };
    // Each call sees what the ones before it did, though none waits for the answer before it.
    const std::vector<Call> calls = {
        {"save_chat",
         {{"id", "a"}, {"title", "A"}, {"startedAt", "2024-05-01"}, {"messages", json::array()}}},
        {"list_chats", json::object()},
        {"load_chat", {{"id", "a"}}},
        {"delete_chat", {{"id", "a"}}},
        {"list_chats", json::object()},
        {"save_profile", {{"profile", {{"name", "p"}}}}},
        {"load_studio", json::object()},
    };
    std::vector<std::promise<Result<json>>> answered(calls.size());
    std::atomic<bool> answered_on_caller{false};
    for (size_t i = 0; i < calls.size(); ++i)
        f.dispatcher.handle_call(calls[i].name, calls[i].args, [&, i](Result<json> r) {
            if (std::this_thread::get_id() == caller) answered_on_caller = true;
            answered[i].set_value(std::move(r));
        });
    std::vector<json> answers;
    for (auto& answer : answered) {
        auto future = answer.get_future();
        ASSERT_EQ(future.wait_for(std::chrono::seconds(20)), std::future_status::ready);
        auto result = future.get();
        ASSERT_TRUE(result.ok()) << result.error();
        answers.push_back(result.value());
    }
    EXPECT_FALSE(answered_on_caller);
    EXPECT_EQ(answers[1], json::array({{{"id", "a"}, {"started_at", "2024-05-01"}, {"title", "A"}}}));
    EXPECT_EQ(answers[2]["title"], "A");
    EXPECT_EQ(answers[4], json::array());
    EXPECT_EQ(answers[6]["profile"], (json{{"name", "p"}}));
}

TEST(Dispatch, AnAsynchronousCallStartsOnlyAfterTheOrderedCallsBeforeIt) {
    Fixture f;
    std::atomic<bool> saved{false}, started_before_saved{false};
    f.dispatcher.set_test_fault_hook([&](const std::string& command) {
        if (command != "chat_history") return;
        started_before_saved = !saved;
        throw std::runtime_error("no Live here");  // answered with the fallback
    });
    // A large record: its write takes long enough to be overtaken, were that possible.
    json messages = json::array();
    for (int i = 0; i < 2000; ++i) messages.push_back({{"role", "user"}, {"text", std::string(200, 'x')}});
    f.dispatcher.handle_call("save_chat",
                             {{"id", "big"}, {"title", "t"}, {"startedAt", "s"}, {"messages", messages}},
                             [&](Result<json>) { saved = true; });
    auto history = f.call("chat_history", json::object());
    EXPECT_TRUE(history.ok());
    EXPECT_TRUE(saved);
    EXPECT_FALSE(started_before_saved);
}

TEST(CommandTable, StoredAndBridgedTextsAreBoundedAtTheirLimit) {
    // "é" is two bytes: the bound counts characters, not bytes.
    auto text_of = [](std::size_t characters) {
        std::string text;
        for (std::size_t i = 0; i < characters; ++i) text += "é";
        return text;
    };
    const struct {
        const char* command;
        const char* key;
        TextBound bound;
    } cases[] = {
        {"chat_send", "text", chat_text_bound},
        {"chat_append", "text", chat_text_bound},
        {"save_chat", "title", chat_title_bound},
        {"chat_remember", "note", memo_note_bound},
        {"snapshot_now", "reason", snapshot_note_bound},
        {"save_and_snapshot", "reason", snapshot_note_bound},
        {"delete_account", "reason", account_comment_bound},
        {"delete_account", "comment", account_comment_bound},
    };
    for (const auto& row : cases) {
        const Command* command = find_command(row.command);
        ASSERT_NE(command, nullptr) << row.command;
        // Every other key of the command gets a short text, so only the bounded one can fail.
        json arguments = json::object();
        for (const auto& spec : command->args)
            arguments[spec.key] = spec.kind == ArgKind::Json ? json::array() : json("x");
        arguments[row.key] = text_of(row.bound.max_chars);
        EXPECT_TRUE(read_args(row.command, command->args, arguments).ok()) << row.command << " " << row.key;
        arguments[row.key] = text_of(row.bound.max_chars + 1);
        auto refused = read_args(row.command, command->args, arguments);
        ASSERT_FALSE(refused.ok()) << row.command << " " << row.key;
        EXPECT_EQ(refused.error(), row.bound.sentence) << row.command << " " << row.key;
    }
}
