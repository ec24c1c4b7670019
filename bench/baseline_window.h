/* The window the benchmarks' minimal programs share: the least a GTK 3 + WebKitGTK 4.1 program
 * needs to show a page from its own scheme and talk to it, set up as the program's web view sets
 * up its own (the scheme and its security flags, website data below $XDG_DATA_HOME or
 * ~/.local/share, a message handler with reply named "baseline", the dark ground). */
#pragma once

#include <webkit2/webkit2.h>

/* Opens one 460x860 window that serves `page` (kept, not copied: it must live until the end) at
 * baseline-app://localhost/, with its website data in the folder `data_name`; `on_message` gets
 * the page's "baseline" messages as a "script-message-with-reply-received" handler. Closing the
 * window ends gtk_main(). */
WebKitWebView* open_baseline_window(const char* data_name, const char* page, GCallback on_message);
