/*
 * Maps each operation name the bridge may call to a body that reads its arguments, acts on the
 * window, the app handle or the deep links, and answers once through done. A body that waits on
 * the user, such as the folder dialog, answers later from a callback. call_shell_operation walks
 * the static list by name, so the first entry with a name wins and an unknown name is refused.
 */
#include "shell/shell_operations.h"

#include "core/json_text.h"
#include "platform/paths.h"
#include "shell/command_args.h"

namespace tavrine::shell {

namespace {

using Services = ShellServices;
using Done = OperationDone;

void toggle_maximize(Services& s, const json&, Done done) {
    done(null_or_error(s.webview.toggle_maximize()));
}

void open_folder_dialog(Services& s, const json& args, Done done) {
    auto read = read_args("dialog.open",
                          {{"directory", ArgKind::BooleanOrNull}, {"title", ArgKind::TextOrNull}}, args);
    if (!read) return done(std::move(read).take_error());
    // A missing or null "directory" counts as false, so only an explicit true gets past; a file
    // dialog is never opened.
    if (!read->optional_boolean("directory").value_or(false))
        return done(error("Only a folder can be chosen here."));
    s.webview.choose_folder(
        read->optional_text("title").value_or(""),
        [done](std::optional<std::string> folder) { done(folder ? json(*folder) : json(nullptr)); });
}

void open_url(Services& s, const json& args, Done done) {
    auto read = read_args("opener.open_url", {{"url", ArgKind::Text}}, args);
    if (!read) return done(std::move(read).take_error());
    const std::string& url = read->text("url");
    // The permission table has already granted the operation; this also checks the URL against the
    // opener's scope, and a refused URL gets the same text as an unknown operation.
    if (!s.context.permissions.opener_allows(url))
        return done(error(refused_operation_text("opener.open_url")));
    done(null_or_error(s.app.open_url(url)));
}

void exit_process(Services& s, const json& args, Done done) {
    auto read = read_args("process.exit", {{"code", ArgKind::IntegerOrNull}}, args);
    if (!read) return done(std::move(read).take_error());
    // A missing or null code exits with 0; the answer is given after the exit has been asked for.
    s.app.exit(read->optional_integer("code").value_or(0));
    done(json(nullptr));
}

// This program again, with this run's arguments; only a failed restart answers.
void restart_process(Services& s, const json&, Done done) {
    auto program = platform::executable_path();
    // Without the executable's path, its error is the answer and no restart is tried.
    if (!program.ok()) return done(std::move(program).take_error());
    done(null_or_error(s.app.restart(*program)));
}

// Listening happens in the bridge script; the shell only says yes.
void listen(Services&, const json&, Done done) {
    done(json(nullptr));
}

}  // namespace

const std::vector<ShellOperation>& shell_operations() {
    // Built once on first use, so the returned reference stays valid for the process's life.
    static const std::vector<ShellOperation> operations = {
        {"app.version", [](Services& s, const json&, Done done) { done(json(s.context.config.version)); }},
        {"app.name", [](Services& s, const json&, Done done) { done(json(s.context.config.product_name)); }},
        {"app.identifier",
         [](Services& s, const json&, Done done) { done(json(s.context.config.identifier)); }},
        {"event.listen", listen},
        {"event.unlisten", listen},
        {"window.is_maximized",
         [](Services& s, const json&, Done done) { done(json(s.webview.is_maximized())); }},
        {"window.is_always_on_top",
         [](Services& s, const json&, Done done) { done(json(s.webview.is_always_on_top())); }},
        {"window.title", [](Services& s, const json&, Done done) { done(json(s.webview.title())); }},
        {"window.start_dragging",
         [](Services& s, const json&, Done done) { done(null_or_error(s.webview.start_dragging())); }},
        {"window.toggle_maximize", toggle_maximize},
        {"window.internal_toggle_maximize", toggle_maximize},
        {"dialog.open", open_folder_dialog},
        {"deep_link.get_current",
         [](Services& s, const json&, Done done) {
             auto urls = s.deep_links.current();
             // With no current links set, the answer is null.
             done(urls ? json(*urls) : json(nullptr));
         }},
        {"opener.open_url", open_url},
        {"process.exit", exit_process},
        {"process.restart", restart_process},
    };
    return operations;
}

void call_shell_operation(ShellServices& shell, const std::string& operation, const json& args,
                          OperationDone done) {
    for (const auto& known : shell_operations())
        if (operation == known.name) return known.body(shell, args, std::move(done));
    done(error(refused_operation_text(operation)));
}

}  // namespace tavrine::shell
