#pragma once
// The web view's own processes, as the operating system sees them.

namespace tavrine::platform {

enum class WebViewProcesses {
    Pages,  // the web processes, which run the pages
    All,    // those and the network and GPU processes
};

// Whether a process the web view started (a child of this process named "WebKitWebProcess" for
// its pages, "WebKit…" for any) is still running; one that has ended and waits to be reaped is not.
bool web_view_processes_running(WebViewProcesses which);

}  // namespace tavrine::platform
