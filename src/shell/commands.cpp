// Every command the page may call: its arguments in reading order, where it runs, and its body.
#include <unordered_map>

#include "account/account.h"
#include "assistant/assistant.h"
#include "core/json_text.h"
#include "engine/engine.h"
#include "live/live.h"
#include "maintenance/maintenance.h"
#include "shell/app_context.h"
#include "shell/command_table.h"
#include "shell/stored_values.h"
#include "snapshots/snapshots.h"
#include "studio/studio.h"

namespace tavrine::shell {

namespace {

// Short names so each row of the table below fits on a line or two; no row uses BooleanOrNull or
// IntegerOrNull, so they have no alias.
constexpr ArgKind text = ArgKind::Text;
constexpr ArgKind boolean = ArgKind::Boolean;
constexpr ArgKind any = ArgKind::Json;
constexpr ArgKind text_or_null = ArgKind::TextOrNull;
constexpr ArgKind any_or_null = ArgKind::JsonOrNull;

// S: on the main thread (the window's own work); O: in call order within each of its families,
// off the main thread, local work only; N: in call order among themselves, off the main thread
// and after the earlier O calls of their families, for work that waits on the network or on
// Live; A: any number at once on the pool, after the earlier O calls of their families
// (command_table.h).
constexpr Mode S = Mode::Sync;
constexpr Mode O = Mode::Ordered;
constexpr Mode N = Mode::Network;
constexpr Mode A = Mode::Async;

// What each body reads or writes that another's may too (command_table.h: Touches); the
// families a call waits for.
constexpr Touches none{};
// A single family converts to a Touches set on its own, and | joins families. For example, session
// | agent sets bits 2 and 3, giving 12, and every_family sets all five bits, giving 31.
constexpr Touches chat_files = Touches::Family::ChatFiles;
constexpr Touches studio_files = Touches::Family::StudioFiles;
constexpr Touches session = Touches::Family::Session;
constexpr Touches agent = Touches::Family::Agent;
constexpr Touches opener = Touches::Family::Opener;
// A command that ends the program or its data starts after every earlier ordered call.
constexpr Touches every_family = Touches::every_family();

// How the account stops the agent when the session ends: on the program's one Assistant.
account::AgentStopper agent_stopper(CommandContext& c) {
    // Captures the assistant by reference, which is sound only because the CommandContext outlives
    // every command.
    return [&assistant = c.assistant] { assistant.stop_agent(); };
}

// The table is laid out by hand, one command to a few lines, so that it reads as a table.
// clang-format off
std::vector<Command> build_table() {
    // Each row gives the name, argument specs in reading order, mode, families, body, and an
    // optional fallback; rows that omit the fallback have none. Every row with a fallback here is
    // Async. Lookup by name goes through find_command, so row order only changes which row wins if
    // a name is repeated.
    return {
        // Window
        {"set_always_on_top", {{"on", boolean}}, S, none,
         [](const Args& a, CommandContext& c) { return null_or_error(c.app.main_window().set_always_on_top(a.boolean("on"))); }},
        {"set_appearance", {{"mode", text}}, S, none,
         [](const Args& a, CommandContext& c) { return null_or_error(c.app.main_window().set_appearance(a.text("mode"))); }},
        {"open_external", {{"url", text}}, O, opener,
         [](const Args& a, CommandContext& c) { return null_or_error(c.app.open_url(a.text("url"))); }},

        // Engine and Live
        {"engine_status", {}, S, none,
         [](const Args&, CommandContext&) -> Result<json> { return engine::engine_status_command(); }},
        {"ableton_status", {}, A, none, [](const Args&, CommandContext& c) -> Result<json> { return live::live_status(c.services.live); },
         json{{"connected", false}}},

        // Account
        {"has_account", {}, O, session,
         [](const Args&, CommandContext& c) -> Result<json> { return json(c.account.has_account()); }},
        {"sign_in", {{"email", text}, {"password", text}}, A, session,
         [](const Args& a, CommandContext& c) {
             // Async in the session family, so it starts only after earlier ordered session calls
             // such as store_session or sign_out have ended.
             return null_or_error(c.account.sign_in(a.text("email"), a.text("password")));
         }},
        {"sign_in_google", {}, O, opener,
         [](const Args&, CommandContext& c) {
             // Ordered under opener rather than session, so it queues behind open_external calls.
             // Its callback opens the address through the same open_url that open_external uses.
             return null_or_error(c.account.sign_in_google(
                 [&c](const std::string& url) { return c.app.open_url(url); }));
         }},
        {"store_session", {{"refreshToken", text}}, O, session,
         [](const Args& a, CommandContext& c) {
             return null_or_error(c.account.store_session(a.text("refreshToken")));
         }},
        {"sign_out", {}, O, session | agent,
         [](const Args&, CommandContext& c) {
             // Ordered in both session and agent, so it waits for an earlier chat_stop as well as
             // earlier session writes before clearing the session and stopping the agent.
             return null_or_error(c.account.clear_session(agent_stopper(c)));
         }},
        {"set_new_password", {{"accessToken", text}, {"newPassword", text}}, N, none,
         [](const Args& a, CommandContext& c) {
             // Network with no family: it is ordered only among other Network calls, and it takes
             // its access token from the arguments rather than the stored session.
             return null_or_error(
                 c.account.set_new_password(a.text("accessToken"), a.text("newPassword")));
         }},
        {"change_password", {{"newPassword", text}}, A, session,
         [](const Args& a, CommandContext& c) {
             return null_or_error(c.account.change_password(a.text("newPassword")));
         }},
        {"request_password_reset", {{"email", text}}, A, none,
         [](const Args& a, CommandContext& c) {
             return null_or_error(c.account.request_password_reset(a.text("email")));
         }},
        {"set_password_with_code", {{"email", text}, {"code", text}, {"newPassword", text}}, A, session,
         [](const Args& a, CommandContext& c) {
             return null_or_error(c.account.set_password_with_code(a.text("email"), a.text("code"),
                                                                                     a.text("newPassword")));
         }},
        {"account_status", {{"email", text}}, A, none,
         [](const Args& a, CommandContext& c) -> Result<json> {
             // account_status gives a plain value rather than a Result, so this body cannot answer
             // with an error; the fallback "limited" covers asynchronous failure without an
             // answer.
             return json(c.account.account_status(a.text("email")));
         },
         json("limited")},
        {"whoami", {}, A, session,
         [](const Args&, CommandContext& c) -> Result<json> { return json(TRY(c.account.whoami())); }},
        {"account_overview", {}, A, session,
         [](const Args&, CommandContext& c) { return c.account.account_overview(); }},
        {"account_usage", {{"since", text}}, A, session,
         [](const Args& a, CommandContext& c) { return c.account.account_usage(a.text("since")); }},
        {"credit_balance", {}, A, session,
         [](const Args&, CommandContext& c) { return c.account.credit_balance(); }},
        {"delete_account", {{"reason", text_or_null, account_comment_bound}, {"comment", text_or_null, account_comment_bound}}, N, session | agent,
         [](const Args& a, CommandContext& c) {
             // reason and comment are each bounded to 4,000 characters, and a missing or null one
             // reaches the account as nullopt. Being Network under session | agent, it starts
             // after earlier ordered calls of both families.
             return null_or_error(c.account.delete_account(
                 a.optional_text("reason"), a.optional_text("comment"), agent_stopper(c)));
         }},

        // Assistant
        {"chat_send", {{"text", text, chat_text_bound}}, N, session | agent,
         [](const Args& a, CommandContext& c) {
             // The text is refused above 1,000,000 characters before the body runs. As a Network
             // call it runs one at a time with chat_reset, chat_warmup and chat_context.
             return null_or_error(assistant::chat_send(c.app.events(), c.assistant, a.text("text"),
                                                       c.services.agent));
         }},
        {"chat_stop", {}, O, agent,
         [](const Args&, CommandContext& c) -> Result<json> {
             // Ordered rather than Network, so a stop is not queued behind a chat_send still
             // running; it always answers null.
             assistant::chat_stop(c.assistant, c.services.agent);
             return json(nullptr);
         }},
        {"chat_reset", {}, N, session | agent,
         [](const Args&, CommandContext& c) {
             // Same families and mode as chat_send, so a reset cannot overlap a send or a warmup.
             return null_or_error(
                 assistant::chat_reset(c.app.events(), c.assistant, c.services.agent));
         }},
        {"chat_warmup", {}, N, session | agent,
         [](const Args&, CommandContext& c) {
             return null_or_error(
                 assistant::chat_warmup(c.app.events(), c.assistant, c.services.agent));
         }},
        {"chat_context", {{"context", any}}, N, session | agent,
         [](const Args& a, CommandContext& c) {
             // The context may be any value, null included, but a missing key is refused.
             return null_or_error(assistant::chat_context(c.app.events(), c.assistant, a.value("context"),
                                                          c.services.agent));
         }},
        {"undo_last_turn", {}, N, agent,
         [](const Args&, CommandContext& c) { return assistant::undo_last_turn(c.assistant, c.services.live); }},
        {"chat_history", {}, A, none, [](const Args&, CommandContext& c) -> Result<json> { return assistant::chat_history(c.services.data, c.services.live); },
         json{{"memo", json::array()}, {"messages", json::array()}}},
        {"chat_append", {{"role", text, {}, thread_role_refusal}, {"text", text, chat_text_bound}}, A, none,
         [](const Args& a, CommandContext& c) {
             // The role passes thread_role_refusal with no length bound; only the text is bounded.
             return assistant::chat_append(c.services.data, a.text("role"), a.text("text"), c.services.live);
         }},
        {"chat_remember", {{"note", text, memo_note_bound}}, A, none,
         [](const Args& a, CommandContext& c) { return assistant::chat_remember(c.services.data, a.text("note"), c.services.live); }},
        {"chat_forget_thread", {}, A, none,
         [](const Args&, CommandContext& c) { return assistant::chat_forget_thread(c.services.data, c.services.live); }},
        {"save_chat", {{"id", text}, {"title", text, chat_title_bound}, {"startedAt", text, chat_started_at_bound},
                       {"messages", any, {}, chat_messages_refusal}}, O, chat_files,
         [](const Args& a, CommandContext& c) {
             // Ordered in chat_files, so a save followed by a load or delete of the same chat
             // keeps the order the page sent them in. The messages value is judged whole by
             // chat_messages_refusal.
             return assistant::save_chat(c.services.data, a.text("id"), a.text("title"), a.text("startedAt"),
                                         a.value("messages"));
         }},
        {"load_chat", {{"id", text}}, O, chat_files, [](const Args& a, CommandContext& c) { return assistant::load_chat(c.services.data, a.text("id")); }},
        {"delete_chat", {{"id", text}}, O, chat_files,
         [](const Args& a, CommandContext& c) { return assistant::delete_chat(c.services.data, a.text("id")); }},
        {"list_chats", {}, O, chat_files, [](const Args&, CommandContext& c) -> Result<json> { return assistant::list_chats(c.services.data); }},

        // Studio
        {"load_studio", {}, O, studio_files,
         [](const Args&, CommandContext& c) -> Result<json> { return studio::load_studio(c.services.studio); }},
        {"save_profile", {{"profile", any, {}, profile_refusal}}, O, studio_files,
         [](const Args& a, CommandContext& c) { return studio::save_profile(a.value("profile"), c.services.studio.data); }},
        {"save_devices", {{"devices", any, {}, device_menu_refusal}}, O, studio_files,
         [](const Args& a, CommandContext& c) { return studio::save_devices(a.value("devices"), c.services.studio.data); }},
        {"set_enhance", {{"enabled", boolean}}, O, studio_files,
         [](const Args& a, CommandContext& c) { return studio::set_enhance(a.boolean("enabled"), c.services.studio.data); }},
        {"count_audio", {{"path", text}}, A, none,
         [](const Args& a, CommandContext&) -> Result<json> { return studio::count_audio(a.text("path")); }, json(0)},
        {"detect_sample_banks", {}, A, none,
         [](const Args&, CommandContext& c) -> Result<json> { return studio::detect_sample_banks(c.services.folders.home); }, json::array()},
        {"sample_index_info", {}, A, studio_files,
         [](const Args&, CommandContext& c) -> Result<json> { return studio::sample_index_info(c.services.studio.data); }, json(nullptr)},
        {"index_samples", {}, A, studio_files,
         [](const Args&, CommandContext& c) { return studio::index_samples(c.services.studio); }},
        {"scan_plugins", {}, A, studio_files,
         [](const Args&, CommandContext& c) { return studio::scan_plugins(c.services.studio); }},

        // Snapshots
        {"snapshot_now", {{"reason", text, snapshot_note_bound}}, A, none,
         [](const Args& a, CommandContext& c) { return snapshots::snapshot_now(a.text("reason"), c.services.snapshots); }},
        {"save_and_snapshot", {{"reason", text, snapshot_note_bound}}, A, none,
         [](const Args& a, CommandContext& c) {
             return snapshots::save_and_snapshot(a.text("reason"), c.services.snapshots);
         }},
        {"list_snapshots", {}, A, none, [](const Args&, CommandContext& c) -> Result<json> { return snapshots::list_snapshots(c.services.snapshots); },
         json{{"snapshots", json::array()}}},
        {"restore_snapshot", {{"file", text}}, A, none,
         [](const Args& a, CommandContext& c) { return snapshots::restore_snapshot(a.text("file"), c.services.snapshots); }},
        {"jump_to_snapshot", {{"file", text}}, A, none,
         [](const Args& a, CommandContext& c) { return snapshots::jump_to_snapshot(a.text("file"), c.services.snapshots); }},
        {"snapshot_projects", {}, A, none,
         [](const Args&, CommandContext& c) -> Result<json> { return snapshots::snapshot_projects(c.services.snapshots); },
         json{{"projects", json::array()}, {"total", 0}}},
        {"delete_snapshot", {{"file", text}}, A, none,
         [](const Args& a, CommandContext& c) { return snapshots::delete_snapshot(a.text("file"), c.services.snapshots); }},
        {"delete_project_snapshots", {{"name", text}}, A, none,
         [](const Args& a, CommandContext& c) {
             return snapshots::delete_project_snapshots(a.text("name"), c.services.snapshots);
         }},

        // Maintenance
        {"report_problem", {{"message", text}, {"details", boolean}, {"excerpt", any_or_null}}, A, session | studio_files,
         [](const Args& a, CommandContext& c) {
             // A missing or null excerpt reaches report_problem as JSON null through value_or.
             // Being in session and studio_files, the call waits for earlier ordered writes of
             // both.
             return null_or_error(maintenance::report_problem(
                 c.account, c.services.report,
                 a.text("message"), a.boolean("details"), a.optional_value("excerpt").value_or(nullptr)));
         }},
        {"check_update", {}, A, none,
         [](const Args&, CommandContext& c) {
             // Runs on the pool with no family, so it may overlap any other call.
             return maintenance::check_update(c.services.update);
         }},
        {"update_state", {}, S, none,
         [](const Args&, CommandContext& c) -> Result<json> { return c.services.update_news->latest(); }},
        {"install_update", {}, A, every_family,
         [](const Args&, CommandContext& c) {
             // every_family makes it start only after every earlier ordered call of all five
             // families has ended; the restart callback hands the new program path to the app.
             return maintenance::install_update(
                 c.services.update,
                 [&c](const std::filesystem::path& program) { return c.app.restart(program); });
         }},
        {"remove_from_computer", {}, N, every_family,
         [](const Args&, CommandContext& c) {
             // The three callbacks clear the session (its result discarded), exit with 0 and close
             // the page. Network with every_family, so it follows every earlier ordered call and
             // every earlier Network call.
             return maintenance::remove_from_computer(
                 c.services.folders, c.services.data,
                 {[&c] { (void)c.account.clear_session(agent_stopper(c)); }, [&c] { c.app.exit(0); },
                  [&c] { c.app.close_page(); }});
         }},
    };
}
// clang-format on

}  // namespace

// Built once on the first call; the vector never changes afterwards, so pointers into it stay
// valid for the program's life.
const std::vector<Command>& command_table() {
    static const std::vector<Command> table = build_table();
    return table;
}

const Command* find_command(const std::string& name) {
    // The index holds pointers into the static table. emplace keeps the first row when two rows
    // share a name, and lookup is exact and case-sensitive.
    static const auto index = [] {
        std::unordered_map<std::string, const Command*> by_name;
        for (const auto& command : command_table()) by_name.emplace(command.name, &command);
        return by_name;
    }();
    auto found = index.find(name);
    // An unknown name gives nullptr, so the caller must test the result before using it.
    return found == index.end() ? nullptr : found->second;
}

}  // namespace tavrine::shell
