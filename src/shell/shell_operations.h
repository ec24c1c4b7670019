#pragma once
// The shell's own operations that the page may ask for through the bridge ({"kind": "op"}), each
// with its body: the one list of them. The permission table grants operations of this list only,
// and the bridge script calls them by these names; shell_tests hold the three together.
//
// Thread-safety: bodies run on the main thread; `done` may be called later, on the main thread.

#include <functional>
#include <string>
#include <vector>

#include "core/json_fwd.h"
#include "core/result.h"
#include "platform/webview.h"
#include "shell/app_context.h"
#include "shell/app_handle.h"
#include "shell/deep_links.h"

namespace tavrine::shell {

// What the bodies act on; the window program gives its own.
struct ShellServices {
    const AppContext& context;  // the identity and the URL opener's scope
    platform::WebViewApp& webview;
    DeepLinkService& deep_links;
    AppHandle& app;  // the URL opener, exit and restart
};

using OperationDone = std::function<void(Result<json>)>;

struct ShellOperation {
    const char* name;  // "app.version", "window.start_dragging", ...
    void (*body)(ShellServices& shell, const json& args, OperationDone done);
};

const std::vector<ShellOperation>& shell_operations();

// Runs the operation of that name; one not in the list is refused with refused_operation_text.
// The caller has checked it against the permission table.
void call_shell_operation(ShellServices& shell, const std::string& operation, const json& args,
                          OperationDone done);

}  // namespace tavrine::shell
