/*
 * Shows a modal error dialog when the program cannot start, with the heading as its main text and
 * the sentence beneath it. It returns false only when GTK cannot start, as without a display, and
 * true once the dialog is closed.
 */
#include <gtk/gtk.h>

#include "platform/start_failure_dialog.h"

namespace tavrine::platform {

bool show_start_failure(const std::string& heading, const std::string& sentence) {
    if (!gtk_init_check(nullptr, nullptr)) return false;
    GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR,
                                               GTK_BUTTONS_CLOSE, "%s", heading.c_str());
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", sentence.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), "Tavrine Studio");
    gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
    // Blocks in the dialog's own loop until it is closed.
    gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
    // Lets the display take the dialog away before the process ends.
    while (gtk_events_pending()) gtk_main_iteration();
    return true;
}

}  // namespace tavrine::platform
