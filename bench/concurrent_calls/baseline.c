/* The concurrent-calls benchmark's yardstick: the least a GTK 3 + WebKitGTK 4.1 program needs to
 * answer a page's calls. One 460x860 window; a page from its own scheme with the script named on
 * the command line (rounds.js with its runner's settings) and a message handler with reply, set up
 * as the program's web view sets up its own. Every call is answered at once with the JSON text the
 * program's version operation answers; the page parses it as the program's bridge does. When the
 * rounds are done the page sends their times, which go to standard output as one line
 * `TIMES [..]`, and the program ends. */
#include <gtk/gtk.h>
#include <stdio.h>
#include <string.h>
#include <webkit2/webkit2.h>

#include "../baseline_window.h"

static char* page;

static const char page_script[] =
    "const channel = window.webkit.messageHandlers.baseline;"
    "const call = () => channel.postMessage({ kind: 'call' }).then((text) => JSON.parse(text).ok);"
    "window.addEventListener('load', () => setTimeout(() => window.concurrentCallRounds(call).then("
    "  (times) => channel.postMessage({ kind: 'times', times: JSON.stringify(times) }),"
    "  (error) => channel.postMessage({ kind: 'times', times: JSON.stringify(String(error)) })), 1500));";

static gboolean on_message(WebKitUserContentManager* manager, JSCValue* value,
                           WebKitScriptMessageReply* reply, gpointer data) {
    (void)manager;
    (void)data;
    JSCValue* kind = jsc_value_object_get_property(value, "kind");
    char* text = jsc_value_to_string(kind);
    if (strcmp(text, "call") == 0) {
        JSCValue* answer = jsc_value_new_string(jsc_value_get_context(value), "{\"ok\":\"0.1.1\"}");
        webkit_script_message_reply_return_value(reply, answer);
        g_object_unref(answer);
    } else {
        JSCValue* times = jsc_value_object_get_property(value, "times");
        char* times_text = jsc_value_to_string(times);
        printf("TIMES %s\n", times_text);
        fflush(stdout);
        g_free(times_text);
        g_object_unref(times);
        gtk_main_quit();
    }
    g_free(text);
    g_object_unref(kind);
    return TRUE;
}

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    if (argc != 2) {
        fprintf(stderr, "usage: concurrent_calls_baseline SCRIPT\n");
        return 2;
    }
    char* script = NULL;
    if (!g_file_get_contents(argv[1], &script, NULL, NULL)) {
        fprintf(stderr, "cannot read %s\n", argv[1]);
        return 2;
    }
    page = g_strconcat("<!doctype html><html><head><meta charset=\"utf-8\"><title>Baseline</title></head>"
                       "<body><p>Baseline</p><script>",
                       script, page_script, "</script></body></html>", NULL);
    g_free(script);
    open_baseline_window("calls-baseline", page, G_CALLBACK(on_message));

    gtk_main();
    g_free(page);
    return 0;
}
