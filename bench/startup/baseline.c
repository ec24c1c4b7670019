/* The start-up benchmark's yardstick: the least a GTK 3 + WebKitGTK 4.1 program needs to show a
 * page from its own scheme and talk to it. One 460x860 window; the scheme, its security flags, the
 * website data folders and the message handler with reply are set up as the program's web view
 * sets up its own. The page's one script posts a message at once; its reply handler marks the
 * page booted and says so. Each moment is one line on standard output:
 *   first-message   the native side got the page's first message
 *   booted          the page has its answer and marked itself booted
 *   painted         two frames after the booted mark have begun
 * Website data goes below $XDG_DATA_HOME (or ~/.local/share), as the program's does.
 * With STARTUP_TRACE set it also tells, as the program's start-up trace does ("tavrine-trace:
 * <step> @<ms since the epoch>"), the steps of the page's load and the window's first frame.
 *
 * `startup_baseline --stream AGENT` is the streaming benchmark's yardstick instead: it starts the
 * stand-in agent script AGENT with the system's Python (its answer chosen by the inherited
 * TAVRINE_AGENT_CONTROL), the page asks it one message, and each line the agent prints is handed
 * to the page on the main loop, one call per line, as the program hands over its events. The page
 * appends each text piece to one text node and, once "done" came and the next frame is drawn,
 * reports on one line:
 *   shown {"send_to_shown_ms", "first_to_shown_ms", "pieces", "longest_ms", "over_50ms", "chars"}
 * where longest_ms is the longest time between two turns of a zero-timer chain (the page's longest
 * task, plus at most the timer's own 4 ms) from the message to the report. */
#include <gtk/gtk.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <webkit2/webkit2.h>

#include "../baseline_window.h"

static const char page[] =
    "<!doctype html><html><head><meta charset=\"utf-8\"><title>Baseline</title></head>"
    "<body><p>Baseline</p><script>"
    "window.webkit.messageHandlers.baseline.postMessage({kind: \"hello\"}).then((answer) => {"
    "  document.documentElement.dataset.booted = \"true\";"
    "  window.webkit.messageHandlers.baseline.postMessage({kind: \"booted\", answer});"
    "  requestAnimationFrame(() => requestAnimationFrame(() =>"
    "    window.webkit.messageHandlers.baseline.postMessage({kind: \"painted\"})));"
    "});"
    "</script></body></html>";

static const char stream_page[] =
    "<!doctype html><html><head><meta charset=\"utf-8\"><title>Baseline</title></head>"
    "<body><p id=\"answer\"></p><script>"
    "const post = (message) => window.webkit.messageHandlers.baseline.postMessage(message);"
    "const node = document.createTextNode(\"\");"
    "document.getElementById(\"answer\").appendChild(node);"
    "const page = { longest: 0, over50: 0, last: 0, running: true, sent: 0, first: 0, pieces: 0 };"
    "const turn = () => {"
    "  const now = performance.now(), held = now - page.last;"
    "  if (held > page.longest) page.longest = held;"
    "  if (held > 50) page.over50++;"
    "  page.last = now;"
    "  if (page.running) setTimeout(turn, 0);"
    "};"
    "window.deliver = (line) => {"
    "  let event;"
    "  try { event = JSON.parse(line); } catch (e) { return; }"
    "  if (event.type === \"text\") {"
    "    if (!page.first) page.first = performance.now();"
    "    page.pieces++;"
    "    node.appendData(event.delta);"
    "  } else if (event.type === \"done\") {"
    "    requestAnimationFrame(() => setTimeout(() => {"
    "      const now = performance.now();"
    "      page.running = false;"
    "      post({ kind: \"shown\", send_to_shown_ms: now - page.sent, first_to_shown_ms: now - page.first,"
    "        pieces: page.pieces, longest_ms: page.longest, over_50ms: page.over50, chars: node.length });"
    "    }, 0));"
    "  }"
    "};"
    "post({ kind: \"hello\" }).then(() => {"
    "  page.sent = page.last = performance.now();"
    "  setTimeout(turn, 0);"
    "  post({ kind: \"send\" });"
    "});"
    "</script></body></html>";

static const char* served_page = page;

static void trace_at(const char* step, gint64 when) {
    printf("tavrine-trace: %s @%.3f\n", step, (double)when / 1000.0);
    fflush(stdout);
}

static void trace(const char* step) {
    trace_at(step, g_get_real_time());
}

static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    (void)view;
    (void)data;
    trace(event == WEBKIT_LOAD_STARTED     ? "load started"
          : event == WEBKIT_LOAD_COMMITTED ? "load committed"
          : event == WEBKIT_LOAD_FINISHED  ? "load finished"
                                           : "load redirected");
}

static void on_first_paint(GdkFrameClock* clock, gpointer data) {
    g_signal_handlers_disconnect_by_func(clock, (gpointer)on_first_paint, data);
    trace("first frame");
}
static WebKitWebView* stream_view;
static GOutputStream* agent_input;

static void on_agent_line(GObject* source, GAsyncResult* result, gpointer data) {
    (void)data;
    GDataInputStream* lines = G_DATA_INPUT_STREAM(source);
    char* line = g_data_input_stream_read_line_finish_utf8(lines, result, NULL, NULL);
    if (!line) return;  // the agent ended
    GVariantBuilder arguments;
    g_variant_builder_init(&arguments, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&arguments, "{sv}", "line", g_variant_new_string(line));
    // WebKit never sinks the arguments: a floating value would stay in this process for good.
    GVariant* sunk = g_variant_ref_sink(g_variant_builder_end(&arguments));
    webkit_web_view_call_async_javascript_function(stream_view, "window.deliver(line);", -1, sunk, NULL, NULL,
                                                   NULL, NULL, NULL);
    g_variant_unref(sunk);
    g_free(line);
    g_data_input_stream_read_line_async(lines, G_PRIORITY_DEFAULT, NULL, on_agent_line, NULL);
}

static int start_agent(const char* script) {
    GError* failure = NULL;
    GSubprocess* agent = g_subprocess_new(G_SUBPROCESS_FLAGS_STDIN_PIPE | G_SUBPROCESS_FLAGS_STDOUT_PIPE,
                                          &failure, "python3", script, NULL);
    if (!agent) {
        fprintf(stderr, "startup_baseline: cannot start the agent: %s\n", failure->message);
        g_error_free(failure);
        return 0;
    }
    agent_input = g_subprocess_get_stdin_pipe(agent);
    GDataInputStream* lines = g_data_input_stream_new(g_subprocess_get_stdout_pipe(agent));
    g_data_input_stream_read_line_async(lines, G_PRIORITY_DEFAULT, NULL, on_agent_line, NULL);
    return 1;
}

static void reply_null(WebKitScriptMessageReply* reply, JSCValue* value) {
    JSCValue* answer = jsc_value_new_null(jsc_value_get_context(value));
    webkit_script_message_reply_return_value(reply, answer);
    g_object_unref(answer);
}

static gboolean on_message(WebKitUserContentManager* manager, JSCValue* value,
                           WebKitScriptMessageReply* reply, gpointer data) {
    (void)manager;
    (void)data;
    JSCValue* kind = jsc_value_object_get_property(value, "kind");
    char* text = jsc_value_to_string(kind);
    if (strcmp(text, "hello") == 0) {
        printf("first-message\n");
        fflush(stdout);
        if (getenv("STARTUP_TRACE")) trace("first page message");
        JSCValue* answer = jsc_value_new_string(jsc_value_get_context(value), "{\"ok\":{}}");
        webkit_script_message_reply_return_value(reply, answer);
        g_object_unref(answer);
    } else if (strcmp(text, "send") == 0) {
        static const char message[] = "{\"type\": \"user\", \"text\": \"A long answer, please\"}\n";
        g_output_stream_write_all(agent_input, message, sizeof message - 1, NULL, NULL, NULL);
        g_output_stream_flush(agent_input, NULL, NULL);
        reply_null(reply, value);
    } else if (strcmp(text, "shown") == 0) {
        char* report = jsc_value_to_json(value, 0);
        printf("shown %s\n", report);
        fflush(stdout);
        g_free(report);
        reply_null(reply, value);
    } else {
        printf("%s\n", strcmp(text, "painted") == 0 ? "painted" : "booted");
        fflush(stdout);
        reply_null(reply, value);
    }
    g_free(text);
    g_object_unref(kind);
    return TRUE;
}

int main(int argc, char** argv) {
    const gint64 entered = g_get_real_time();
    gtk_init(&argc, &argv);
    if (argc == 3 && strcmp(argv[1], "--stream") == 0) {
        if (!start_agent(argv[2])) return 1;
        served_page = stream_page;
    }
    if (getenv("STARTUP_TRACE")) {
        trace_at("program entered", entered);
        trace("toolkit started");
    }
    stream_view = open_baseline_window("startup-baseline", served_page, G_CALLBACK(on_message));
    if (getenv("STARTUP_TRACE")) {
        trace("window opened");
        g_signal_connect(stream_view, "load-changed", G_CALLBACK(on_load_changed), NULL);
        GtkWidget* window = gtk_widget_get_toplevel(GTK_WIDGET(stream_view));
        g_signal_connect(gdk_window_get_frame_clock(gtk_widget_get_window(window)), "after-paint",
                         G_CALLBACK(on_first_paint), NULL);
    }

    gtk_main();
    return 0;
}
