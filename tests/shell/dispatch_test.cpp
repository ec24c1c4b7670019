/*
 * Exercises the command dispatcher and its table: argument reading and its exact error sentences,
 * the fallback answers of failed asynchronous work, how ordered and asynchronous calls run beside
 * each other, how a held data file holds back only its own family of calls, and the text and shape
 * bounds on stored values. Most tests build a DispatcherFixture, which gives a blocking call()
 * that returns a Result, the dispatcher for handle_call with a reply callback, the assistant
 * record and the data services. Its test fault hook is called with a command's name as that
 * command's work begins, and throwing from it makes that work fail. Other tests call read_args or
 * find_command directly on a command's ArgSpec list and need no fixture.
 */
#include "shell/dispatch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <regex>
#include <set>
#include <stdexcept>
#include <string_view>
#include <thread>
#include <vector>

#include "dispatcher_fixture.h"
#include "shell/stored_values.h"
#include "support/assistant_peer.h"
#include "support/eventually.h"

using namespace tavrine;
using namespace tavrine::shell;
using tavrine::test::RecordingEmitter;

using Fixture = test::DispatcherFixture;

// The test counts every key whose kind is neither TextOrNull nor JsonOrNull as required, so the
// first such key in table order must be the one the missing-key sentence names. A command with no
// such key may still fail, as the hook makes asynchronous bodies do, but never with an argument
// error.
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
        // An empty object carries none of the keys, so reading stops at the first one the command
        // needs.
        auto answer = f.call(command.name, json::object());
        if (first_required != nullptr) {
            ASSERT_FALSE(answer.ok()) << command.name;
            // The reader's own message sits inside the dispatcher's "invalid args" frame, so the
            // key is named twice; for save_chat the sentence names id, its first key.
            EXPECT_EQ(answer.error(), "invalid args `" + std::string(first_required->key) +
                                          "` for command `" + command.name + "`: command " + command.name +
                                          " missing required key " + first_required->key);
        } else if (!answer.ok()) {
            EXPECT_EQ(answer.error().find("invalid args"), std::string::npos)
                << command.name << ": " << answer.error();
        }
    }
}

// Each row gives the exact sentence. A wrong kind names the value's type and the one expected; a
// name that differs by letter case, a trailing blank or a dropped underscore is not found; extra
// keys are ignored; and an array in place of the object reads as having no keys at all.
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
    // The two accepted rows must have taken effect on the window despite the extra key in one of
    // them.
    EXPECT_TRUE(f.app.window.on_top);
    EXPECT_EQ(f.app.window.appearance, "dark");
}

// An explicit null for a TextOrNull key reads as no value, just as a missing key would, while a
// Json key takes null as an ordinary value and keeps it.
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

// The optional kinds take a missing key or null, but otherwise only their own JSON type: a string
// or a number is no boolean, and an integer must fit in 32 signed bits, so 2147483647 passes while
// 2147483648, -2147483649 and 1.5 are refused.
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
    // The read values come back as given, and false counts as a value rather than as absent.
    Args args = read_args("op", specs, json{{"directory", false}, {"code", -3}}).value();
    EXPECT_EQ(args.optional_boolean("directory"), false);
    EXPECT_EQ(args.optional_integer("code"), -3);
}

// Every body throws from the hook. Commands with a fallback still succeed and answer it, as
// listed; chat_append has none and fails with "task N panicked with message" followed by the
// exception text with its quotes escaped, and sign_in, whose thrown int carries no message, fails
// with the short form.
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
    // One argument object serves every fallback command, since keys a command does not declare are
    // ignored.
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

// The hook blocks index_samples until release, so the slow job is still inside its body when
// chat_history is called. The quick call must succeed while it waits, and once released the slow
// reply must arrive within the wait.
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

// With no agent running, chat_stop only clears the busy mark, so busy turning false shows the
// command changed the very record the fixture handed to the dispatcher.
TEST(Dispatch, TheCommandsWorkOnTheAssistantRecordTheyWereGiven) {
    Fixture f;
    EXPECT_FALSE(assistant::AssistantTestPeer::has_agent(f.assistant));
    // Stop with no agent running only clears the busy mark, so it shows which record it changed.
    f.assistant.set_busy(true);
    auto stopped = f.call("chat_stop", json::object());
    ASSERT_TRUE(stopped.ok()) << stopped.error();
    EXPECT_FALSE(f.assistant.busy());
}

// All seven calls are sent before any answer is awaited, yet each must see what the earlier ones
// did. list_chats shows the saved chat in its stored form (startedAt becomes started_at and
// messages are left out), load_chat returns it, the second list_chats is empty after the delete,
// and load_studio returns the saved profile. No reply may run on the caller's thread.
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
    // One promise per call, indexed like calls, so the answers are read back in call order
    // whichever thread sets them.
    std::vector<std::promise<Result<json>>> answered(calls.size());
    std::atomic<bool> answered_on_caller{false};
    for (size_t i = 0; i < calls.size(); ++i)
        f.dispatcher.handle_call(calls[i].name, calls[i].args, [&, i](Result<json> r) {
            // Atomic because replies arrive on other threads.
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

namespace {

// Calls sent without waiting, and their answers in the order they came.
class AnswerLog {
public:
    // The reply it returns appends the label to the arrival order and stores the answer under that
    // label; a second answer under the same label replaces the first but adds the label to the
    // order again.
    Reply reply_for(std::string label) {
        return [this, label = std::move(label)](Result<json> answer) {
            std::lock_guard hold(lock_);
            order_.push_back(label);
            answers_.insert_or_assign(label, std::move(answer));
        };
    }
    bool answered(const std::string& label) const {
        std::lock_guard hold(lock_);
        return answers_.contains(label);
    }
    // Copies the answer out while the lock is held, so the caller reads it after the lock is
    // released.
    std::optional<Result<json>> answer(const std::string& label) const {
        std::lock_guard hold(lock_);
        auto found = answers_.find(label);
        if (found == answers_.end()) return std::nullopt;
        return found->second;
    }
    std::vector<std::string> order() const {
        std::lock_guard hold(lock_);
        return order_;
    }

private:
    // Guards both containers; mutable so the const readers can lock it.
    mutable std::mutex lock_;
    std::vector<std::string> order_;
    std::map<std::string, Result<json>> answers_;
};

struct Call {
    std::string name;
    json args;
};

const json a_profile = {{"name", "p"}};

// Saves an empty chat whose title is its id and whose start date is fixed, so two of these calls
// differ only by id.
Call save_chat_call(const std::string& id) {
    return {"save_chat",
            {{"id", id}, {"title", id}, {"startedAt", "2024-05-01"}, {"messages", json::array()}}};
}

// A wait for a file held elsewhere that outlasts every test: only the release ends it.
constexpr std::chrono::seconds held_for_good{60};

}  // namespace

// A lock on one data file is held from outside, then a write of that file is sent. Calls of the
// same family, sent without waiting, must neither start nor answer until the lock is released, and
// then answer after the write in the order they were sent. Calls of other families, and those that
// touch no file, are made one at a time meanwhile and must not time out, while the held write
// stays unanswered throughout.
TEST(Dispatch, AFileHeldElsewhereHoldsOnlyTheCallsOfItsFamily) {
    struct Case {
        std::string name;
        std::string held_file;  // inside the data folder
        Call held_call;         // a write of it
        // Its family's calls: ordered ones answer after it in their order, asynchronous ones start
        // after it answered.
        std::vector<Call> same_family;
        // Each answers while it waits.
        std::vector<Call> other_families;
    };
    const std::vector<Call> beside_any_file = {
        {"chat_stop", json::object()},
        {"has_account", json::object()},
        {"store_session", {{"refreshToken", "rt-1"}}},
        {"whoami", json::object()},
        {"sign_out", json::object()},
        {"open_external", {{"url", "https://tavrine.app/"}}},
        {"set_new_password", {{"accessToken", "a"}, {"newPassword", "b"}}},
        {"chat_send", {{"text", "hi"}}},
        {"list_snapshots", json::object()},
        {"snapshot_projects", json::object()},
        {"ableton_status", json::object()},
        {"chat_history", json::object()},
        {"count_audio", {{"path", "/nowhere"}}},
    };
    // Adds the calls that touch neither file to a case's list of other families.
    auto with = [&](std::vector<Call> calls) {
        calls.insert(calls.end(), beside_any_file.begin(), beside_any_file.end());
        return calls;
    };
    // In each case the other file's calls count as other families: profile calls run beside a held
    // chat, and chat calls beside a held profile; sample_index_info goes with the profile.
    const std::vector<Case> cases = {
        {"a saved chat",
         "chats/held.json",
         save_chat_call("held"),
         {{"list_chats", json::object()}, save_chat_call("other"), {"load_chat", {{"id", "held"}}}},
         with({{"load_studio", json::object()},
               {"save_profile", {{"profile", a_profile}}},
               {"sample_index_info", json::object()}})},
        {"the studio profile",
         "profile.json",
         {"save_profile", {{"profile", a_profile}}},
         {{"load_studio", json::object()},
          {"save_devices", {{"devices", json::array()}}},
          {"sample_index_info", json::object()}},
         with({save_chat_call("free"), {"list_chats", json::object()}})},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Before the fixture, whose pool still answers into them when a check ends the case early.
        AnswerLog log;
        std::set<std::string> started;
        std::mutex started_lock;
        // held_for_good keeps the held write waiting for a minute, longer than any check here, so
        // only the release lets it finish.
        Fixture f(held_for_good);
        f.dispatcher.set_test_fault_hook([&](const std::string& command) {
            std::lock_guard hold(started_lock);
            started.insert(command);
        });
        // Kept in an optional so reset() can drop the hold partway through the case; while it
        // lives, any write of the file waits.
        auto held = std::make_optional(f.services.data.hold_lock(f.services.data.root() / c.held_file));
        ASSERT_TRUE(held->ok()) << held->error();

        f.dispatcher.handle_call(c.held_call.name, c.held_call.args, log.reply_for("held"));
        for (size_t i = 0; i < c.same_family.size(); ++i)
            f.dispatcher.handle_call(c.same_family[i].name, c.same_family[i].args,
                                     log.reply_for("same " + std::to_string(i)));
        for (const auto& call : c.other_families) {
            SCOPED_TRACE(call.name);
            auto answer = f.call(call.name, call.args);
            if (!answer.ok()) {
                // Only the timeout would show that the call was stuck behind the held write; other
                // failures of these calls do not matter here.
                EXPECT_NE(answer.error(), "no answer within 20 s");
            }
            ASSERT_FALSE(log.answered("held")) << "the held write ended before its release";
        }
        for (size_t i = 0; i < c.same_family.size(); ++i)
            EXPECT_FALSE(log.answered("same " + std::to_string(i)))
                << c.same_family[i].name << " answered while its family's write waited";
        {
            // The hook records each command whose work began, and none of the family may appear
            // there before the release.
            std::lock_guard hold(started_lock);
            for (const auto& call : c.same_family)
                EXPECT_FALSE(started.contains(call.name)) << call.name << " started before the write ended";
        }

        // Dropping the hold lets the write finish; the family then runs behind it.
        held.reset();
        // Waits for exactly the write plus each family call; the other families were answered
        // through f.call and never reach the log.
        ASSERT_TRUE(test::eventually([&] { return log.order().size() == c.same_family.size() + 1; }));
        const auto held_answer = log.answer("held");
        ASSERT_TRUE(held_answer->ok()) << held_answer->error();
        std::vector<std::string> expected{"held"};
        for (size_t i = 0; i < c.same_family.size(); ++i) expected.push_back("same " + std::to_string(i));
        EXPECT_EQ(log.order(), expected);
    }
}

TEST(Dispatch, AnAsynchronousCallStartsOnlyAfterTheOrderedCallsOfItsFamilyBeforeIt) {
    // Each reads what the write before it changes (the sample indexer reads the saved profile, a
    // problem report describes it); an update ends the program, so it waits for every family.
    const struct {
        const char* held_file;
        Call write;
        const char* reader;
    } cases[] = {
        {"profile.json", {"save_profile", {{"profile", a_profile}}}, "index_samples"},
        {"profile.json", {"save_profile", {{"profile", a_profile}}}, "report_problem"},
        {"profile.json", {"save_profile", {{"profile", a_profile}}}, "scan_plugins"},
        {"chats/held.json", save_chat_call("held"), "install_update"},
    };
    // The hook watches only the reader: it notes whether the write had answered when the reader
    // began, then throws so the reader does no real work. While the write is held, a call of no
    // family must still answer, and by then the reader must not have begun.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reader);
        AnswerLog log;
        std::atomic<bool> started{false}, started_before_written{false};
        Fixture f(held_for_good);
        f.dispatcher.set_test_fault_hook([&](const std::string& command) {
            if (command != c.reader) return;
            started_before_written = !log.answered("write");
            started = true;
            throw std::runtime_error("stopped here");
        });
        auto held = std::make_optional(f.services.data.hold_lock(f.services.data.root() / c.held_file));
        ASSERT_TRUE(held->ok()) << held->error();
        f.dispatcher.handle_call(c.write.name, c.write.args, log.reply_for("write"));
        // One argument object serves all four readers, since each reads only the keys it declares.
        f.dispatcher.handle_call(c.reader, {{"message", "m"}, {"details", false}, {"excerpt", nullptr}},
                                 log.reply_for("reader"));
        // A call of no family, answered only after the reader was handed on, were it to start.
        ASSERT_TRUE(f.call("list_snapshots", json::object()).ok());
        EXPECT_FALSE(started) << "started while the write waited";

        held.reset();
        // After the release the reader begins, fails at the hook and replies; the write must
        // already have answered when it began.
        ASSERT_TRUE(test::eventually([&] { return log.answered("reader"); }));
        EXPECT_TRUE(started);
        EXPECT_FALSE(started_before_written);
        EXPECT_TRUE(log.answer("write")->ok());
    }
}

namespace {

// "é" is two bytes: the bounds count characters, not bytes.
std::string text_of(std::size_t characters) {
    // Doubles the text until it is long enough, then cuts it to an exact multiple of the two-byte
    // character: for 5 characters it grows to 2, 4, 8 and 16 bytes and is cut to 10; for 0 it is
    // cut to empty.
    const std::string e_acute = "é";
    std::string text = e_acute;
    while (text.size() < e_acute.size() * characters) text += text;
    text.resize(e_acute.size() * characters);
    return text;
}

// Arguments for every key of the command that its checks take, so that only the key a case
// changes can fail.
json acceptable_arguments(const Command& command) {
    json arguments = json::object();
    // role must be a known role, so it gets "user"; every other Json key gets an empty array and
    // every other key the text "x".
    for (const auto& spec : command.args) {
        if (std::string_view(spec.key) == "role")
            arguments[spec.key] = "user";
        else
            arguments[spec.key] = spec.kind == ArgKind::Json ? json::array() : json("x");
    }
    return arguments;
}

// A list of chat messages whose compact JSON text is exactly `characters` long, each text within
// the message bound.
json messages_of_length(std::size_t characters) {
    // Nine messages with empty texts fix the framing: each is {"role":"user","text":""}, 25
    // characters, so the list is 1 + 9 × 25 + 8 commas + 1 = 235. The rest is split evenly in
    // characters, with the remainder going to the first text; for 1000 that leaves 765, or 85 per
    // text. The framing is all ASCII, so its byte size is its character count.
    constexpr std::size_t count = 9;
    json messages = json::array();
    for (std::size_t i = 0; i < count; ++i) messages.push_back({{"role", "user"}, {"text", ""}});
    const std::size_t room = characters - messages.dump().size();
    for (std::size_t i = 0; i < count; ++i)
        messages[i]["text"] = text_of(room / count + (i == 0 ? room % count : 0));
    return messages;
}

// The messages with the first character of the first text replaced by a quote.
json with_a_quote(json messages) {
    // Swapping the first two-byte é for a quote keeps the texts' character count, but compact JSON
    // writes the quote as two characters, so the record grows by one and crosses the bound.
    std::string text = messages[0]["text"];
    messages[0]["text"] = "\"" + text.substr(std::string("é").size());
    return messages;
}

}  // namespace

// For each bounded text key, exactly max_chars characters passes and one more is refused with that
// bound's own sentence; the other keys get values that pass, so only this key can fail.
TEST(CommandTable, StoredAndBridgedTextsAreBoundedAtTheirLimit) {
    const struct {
        const char* command;
        const char* key;
        TextBound bound;
    } cases[] = {
        {"chat_send", "text", chat_text_bound},
        {"chat_append", "text", chat_text_bound},
        {"save_chat", "title", chat_title_bound},
        {"save_chat", "startedAt", chat_started_at_bound},
        {"chat_remember", "note", memo_note_bound},
        {"snapshot_now", "reason", snapshot_note_bound},
        {"save_and_snapshot", "reason", snapshot_note_bound},
        {"delete_account", "reason", account_comment_bound},
        {"delete_account", "comment", account_comment_bound},
    };
    for (const auto& row : cases) {
        const Command* command = find_command(row.command);
        ASSERT_NE(command, nullptr) << row.command;
        json arguments = acceptable_arguments(*command);
        arguments[row.key] = text_of(row.bound.max_chars);
        EXPECT_TRUE(read_args(row.command, command->args, arguments).ok()) << row.command << " " << row.key;
        arguments[row.key] = text_of(row.bound.max_chars + 1);
        auto refused = read_args(row.command, command->args, arguments);
        ASSERT_FALSE(refused.ok()) << row.command << " " << row.key;
        EXPECT_EQ(refused.error(), row.bound.sentence) << row.command << " " << row.key;
    }
}

// The message bound applies to each message's text and also to a bare string standing where a
// message would be. The record bound applies to the whole list as compact JSON text, escapes
// counted as written. A null in place of the list passes the reader.
TEST(CommandTable, ASavedChatIsBoundedMessageByMessageAndAsAWhole) {
    auto one_message = [](std::size_t characters) {
        return json::array(
            {{{"role", "user"}, {"text", "hi"}}, {{"role", "ai"}, {"text", text_of(characters)}}});
    };
    const struct {
        const char* name;
        json messages;
        const char* refusal;  // nothing: stored
    } cases[] = {
        {"a message at the message bound", one_message(chat_text_bound.max_chars), nullptr},
        {"a message one past it", one_message(chat_text_bound.max_chars + 1), chat_text_bound.sentence},
        {"a message that is a text one past it", json::array({text_of(chat_text_bound.max_chars + 1)}),
         chat_text_bound.sentence},
        {"messages at the record bound", messages_of_length(chat_record_bound.max_chars), nullptr},
        {"messages one past it", messages_of_length(chat_record_bound.max_chars + 1),
         chat_record_bound.sentence},
        {"messages at it but for a quote, written as two characters",
         with_a_quote(messages_of_length(chat_record_bound.max_chars)), chat_record_bound.sentence},
        {"a record that is not a list", json(nullptr), nullptr},
    };
    const Command* save_chat = find_command("save_chat");
    ASSERT_NE(save_chat, nullptr);
    for (const auto& c : cases) {
        json arguments = acceptable_arguments(*save_chat);
        arguments["messages"] = c.messages;
        auto read = read_args("save_chat", save_chat->args, arguments);
        if (c.refusal == nullptr) {
            EXPECT_TRUE(read.ok()) << c.name << ": " << read.error();
        } else {
            ASSERT_FALSE(read.ok()) << c.name;
            EXPECT_EQ(read.error(), c.refusal) << c.name;
        }
    }
}

// chat_append takes only the exact lower-case roles user and assistant; a profile must be an
// object or null; a device menu must be an array, so null, a number, a string or a bare object is
// refused.
TEST(CommandTable, ThreadRolesProfilesAndDeviceMenusAreStoredOnlyInTheirOwnShape) {
    const struct {
        const char* command;
        const char* key;
        json value;
        const char* refusal;  // nothing: stored
    } cases[] = {
        {"chat_append", "role", "user", nullptr},
        {"chat_append", "role", "assistant", nullptr},
        {"chat_append", "role", "User", unknown_role_text},
        {"chat_append", "role", "ai", unknown_role_text},
        {"chat_append", "role", "", unknown_role_text},
        {"chat_append", "role", text_of(1'000), unknown_role_text},
        {"save_profile", "profile", json{{"version", 1}, {"notes", "é"}}, nullptr},
        {"save_profile", "profile", json::object(), nullptr},
        // What the next start reads as no profile yet: the page starts over.
        {"save_profile", "profile", json(nullptr), nullptr},
        {"save_profile", "profile", json(5), not_a_profile_text},
        {"save_profile", "profile", json("profile"), not_a_profile_text},
        {"save_profile", "profile", json::array({json::object()}), not_a_profile_text},
        {"save_profile", "profile", json(true), not_a_profile_text},
        {"save_devices", "devices", json::array(), nullptr},
        {"save_devices", "devices",
         json::array({{{"label", "EQ Eight"}, {"uri", "query:AudioFx#EQ%20Eight"}}}), nullptr},
        {"save_devices", "devices", json(nullptr), not_a_device_menu_text},
        {"save_devices", "devices", json(5), not_a_device_menu_text},
        {"save_devices", "devices", json("devices"), not_a_device_menu_text},
        {"save_devices", "devices", json{{"label", "EQ Eight"}}, not_a_device_menu_text},
    };
    for (const auto& c : cases) {
        const Command* command = find_command(c.command);
        ASSERT_NE(command, nullptr) << c.command;
        json arguments = acceptable_arguments(*command);
        arguments[c.key] = c.value;
        auto read = read_args(c.command, command->args, arguments);
        if (c.refusal == nullptr) {
            EXPECT_TRUE(read.ok()) << c.command << " " << c.value.dump().substr(0, 40) << ": "
                                   << read.error();
        } else {
            ASSERT_FALSE(read.ok()) << c.command << " " << c.value.dump().substr(0, 40);
            EXPECT_EQ(read.error(), c.refusal) << c.command << " " << c.value.dump().substr(0, 40);
        }
    }
}

// The refused save must not reach storage: load_studio still returns the first profile.
TEST(Dispatch, ARefusedProfileLeavesTheStoredOneAsItWas) {
    Fixture f;
    ASSERT_TRUE(f.call("save_profile", {{"profile", {{"name", "mine"}}}}).ok());
    auto refused = f.call("save_profile", {{"profile", 5}});
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), not_a_profile_text);
    EXPECT_EQ(f.call("load_studio", json::object()).value()["profile"], (json{{"name", "mine"}}));
}
