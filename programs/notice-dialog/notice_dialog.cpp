// notice-dialog KIND HEADING TEXT: the launcher's modal message box.
// KIND is "ok" (one OK button) or "okcancel" (Cancel and OK, OK the default).
// Exit status: 0 OK, 1 Cancel (also Escape and the close button), 2 no box shown.
#include <gtk/gtk.h>
#include <string.h>

#include <string>

#include "util/latin1.h"

namespace {

const int kExitOk = 0;
const int kExitCancel = 1;
const int kExitNoBox = 2;
const size_t kMaxTextBytes = 255;

// Texts are 8-bit; what is not UTF-8 is taken as ISO Latin-1. A UTF-8 text
// that reaches the limit may have lost the end of its last character there:
// that partial character goes, not the whole text's reading as UTF-8.
std::string ToUtf8(const char* text, size_t maxBytes) {
    std::string bytes(text, strnlen(text, maxBytes));
    const gchar* end = nullptr;
    if (g_utf8_validate(bytes.data(), static_cast<gssize>(bytes.size()), &end)) return bytes;
    size_t valid = static_cast<size_t>(end - bytes.data());
    if (bytes.size() == maxBytes && bytes.size() - valid < 4 &&
        g_utf8_get_char_validated(end, static_cast<gssize>(bytes.size() - valid)) ==
            static_cast<gunichar>(-2))
        return bytes.substr(0, valid);
    return os::Latin1ToUtf8(bytes);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) return kExitNoBox;
    bool withCancel = strcmp(argv[1], "okcancel") == 0;
    if (!withCancel && strcmp(argv[1], "ok") != 0) return kExitNoBox;
    // GTK takes its options out of the argument vector it is given: it gets one
    // that holds the program's name alone, so no text is ever read as an option.
    std::string heading = ToUtf8(argv[2], kMaxTextBytes);
    std::string text = ToUtf8(argv[3], kMaxTextBytes);
    char* gtkArgs[] = {argv[0], nullptr};
    int gtkCount = 1;
    char** gtkArgv = gtkArgs;
    if (!gtk_init_check(&gtkCount, &gtkArgv)) return kExitNoBox;
    GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_INFO,
                                               GTK_BUTTONS_NONE, "%s", heading.c_str());
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", text.c_str());
    if (withCancel) gtk_dialog_add_button(GTK_DIALOG(dialog), "_Cancel", GTK_RESPONSE_CANCEL);
    GtkWidget* ok = gtk_dialog_add_button(GTK_DIALOG(dialog), "_OK", GTK_RESPONSE_OK);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
    gtk_widget_grab_focus(ok);  // so Enter answers OK, not the first button
    gtk_window_set_title(GTK_WINDOW(dialog), heading.c_str());
    gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);

    // GTK 3 draws no icon in a message dialog by itself: the note icon is set here.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    GtkWidget* icon = gtk_image_new_from_icon_name("dialog-information", GTK_ICON_SIZE_DIALOG);
    gtk_message_dialog_set_image(GTK_MESSAGE_DIALOG(dialog), icon);
    G_GNUC_END_IGNORE_DEPRECATIONS
    gtk_widget_show(icon);

    gint response = gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
    if (response == GTK_RESPONSE_OK) return kExitOk;
    // An alert with one button closed by Escape or the close button is still
    // closed; the launcher reads only OK as yes.
    return kExitCancel;
}
