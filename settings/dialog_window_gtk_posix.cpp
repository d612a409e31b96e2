// The settings dialog as a GTK window built in code: the texts, fields,
// links and buttons of the Windows window in the same order, the same Send
// rules, and its own main loop until the window is destroyed.
#include <gtk/gtk.h>

#include "settings/desktop_gtk.hpp"

namespace {

constexpr int margin = 16;
constexpr int text_width = 500;  // as wide as the Windows window's texts

struct DialogWindow {
    const DesktopDialog& request;
    std::string email;
    bool saved = false;
    GtkWidget* window = nullptr;
    GtkWidget* email_field = nullptr;
    GtkWidget* confirm_field = nullptr;
    GMainLoop* loop = nullptr;
};

// A wrapping text, aligned to the start of the line (the right in a
// right-to-left layout). `markup` is GTK's escaped markup.
GtkWidget* text_label(GtkWidget* column, const std::string& markup) {
    GtkWidget* label = gtk_label_new(nullptr);
    gtk_label_set_markup(GTK_LABEL(label), markup.c_str());
    gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
    gtk_label_set_xalign(GTK_LABEL(label), 0.0f);
    // Wrapped at the column's width: the fixed width is the least, and the
    // tiny widest-line request keeps a long text from widening the window.
    gtk_widget_set_size_request(label, text_width, -1);
    gtk_label_set_max_width_chars(GTK_LABEL(label), 1);
    gtk_box_pack_start(GTK_BOX(column), label, FALSE, FALSE, 0);
    return label;
}

std::string escaped(const std::string& text) {
    gchar* markup = g_markup_escape_text(text.c_str(), -1);
    std::string result = markup;
    g_free(markup);
    return result;
}

std::string tagged(const char* tag, const std::string& text) {
    return std::string("<") + tag + ">" + escaped(text) + "</" + tag + ">";
}

// E-mail addresses are left-to-right text in every language: the field
// keeps that direction inside a mirrored window.
GtkWidget* address_field(GtkWidget* column, const std::string& prefill) {
    GtkWidget* field = gtk_entry_new();
    gtk_widget_set_direction(field, GTK_TEXT_DIR_LTR);
    gtk_entry_set_activates_default(GTK_ENTRY(field), TRUE);
    gtk_entry_set_text(GTK_ENTRY(field), prefill.c_str());
    gtk_widget_set_size_request(field, text_width, -1);
    gtk_box_pack_start(GTK_BOX(column), field, FALSE, FALSE, 0);
    return field;
}

struct Link {
    const DialogWindow& dialog;
    const std::string& url;
};

gboolean open_link(GtkLabel*, gchar*, gpointer data) {
    const Link& link = *static_cast<const Link*>(data);
    if (!link.url.empty())
        link.dialog.request.open_link(link.url);
    return TRUE;  // handled: GTK must not open it a second way
}

// A link like the Windows window's: a click opens it, Tab passes it by.
// `link` lives as long as the window.
void link_label(GtkWidget* column, const std::string& text, Link& link) {
    std::string markup = "<a href=\"" + escaped(link.url) + "\">" + escaped(text) + "</a>";
    GtkWidget* label = text_label(column, markup);
    gtk_widget_set_can_focus(label, FALSE);
    g_signal_connect(label, "activate-link", G_CALLBACK(open_link), &link);
}

// After a warning box the dialog takes the keyboard back itself, as there
// may be no window manager to do it.
void warn(DialogWindow& dialog, const std::string& text) {
    gtk_message_box(text, BoxKind::warning, BoxButtons::ok, GTK_WINDOW(dialog.window));
    gtk_window_present(GTK_WINDOW(dialog.window));
}

void press_send(GtkButton*, gpointer data) {
    DialogWindow& dialog = *static_cast<DialogWindow*>(data);
    std::string accepted;
    SendVerdict verdict =
        dialog.request.check(gtk_entry_get_text(GTK_ENTRY(dialog.email_field)),
                             gtk_entry_get_text(GTK_ENTRY(dialog.confirm_field)), accepted);
    switch (verdict) {
        case SendVerdict::mismatch:
            warn(dialog, dialog.request.texts.email_mismatch);
            break;
        case SendVerdict::no_address:
            warn(dialog, dialog.request.texts.email_invalid);
            gtk_widget_grab_focus(dialog.email_field);
            break;
        case SendVerdict::accepted:
            dialog.email = accepted;
            dialog.saved = true;
            gtk_widget_destroy(dialog.window);
            break;
    }
}

void press_cancel(GtkButton*, gpointer data) {
    gtk_widget_destroy(static_cast<DialogWindow*>(data)->window);
}

gboolean key_pressed(GtkWidget* window, GdkEventKey* event, gpointer) {
    if (event->keyval != GDK_KEY_Escape)
        return FALSE;
    gtk_widget_destroy(window);
    return TRUE;
}

void window_gone(GtkWidget*, gpointer data) {
    DialogWindow& dialog = *static_cast<DialogWindow*>(data);
    dialog.window = nullptr;
    g_main_loop_quit(dialog.loop);
}

GtkWidget* button(GtkWidget* row, const std::string& text, int width, GCallback pressed,
                  DialogWindow& dialog) {
    GtkWidget* widget = gtk_button_new_with_label(text.c_str());
    gtk_widget_set_size_request(widget, width, 30);
    g_signal_connect(widget, "clicked", pressed, &dialog);
    gtk_box_pack_start(GTK_BOX(row), widget, FALSE, FALSE, 0);
    return widget;
}

void build(DialogWindow& dialog, Link (&links)[2], const std::string& prefill) {
    const SettingsDialogTexts& texts = dialog.request.texts;
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    dialog.window = window;
    gtk_window_set_title(GTK_WINDOW(window), texts.caption.c_str());
    gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
    // A dialog to the window manager: a close box, no minimise or maximise.
    gtk_window_set_type_hint(GTK_WINDOW(window), GDK_WINDOW_TYPE_HINT_DIALOG);
    gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);

    GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 6);
    gtk_container_set_border_width(GTK_CONTAINER(column), margin);
    gtk_container_add(GTK_CONTAINER(window), column);

    text_label(column, tagged("b", texts.heading));
    text_label(column, escaped(texts.intro));
    text_label(column, escaped(texts.offsite));
    text_label(column, escaped(texts.save_first));
    GtkWidget* email_label = text_label(column, escaped(texts.email));
    gtk_widget_set_margin_top(email_label, 8);
    dialog.email_field = address_field(column, prefill);
    text_label(column, escaped(texts.confirm_email));
    dialog.confirm_field = address_field(column, prefill);
    GtkWidget* link_column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
    gtk_widget_set_margin_top(link_column, 8);
    gtk_box_pack_start(GTK_BOX(column), link_column, FALSE, FALSE, 0);
    link_label(link_column, texts.cda_link, links[0]);
    link_label(link_column, texts.learn_link, links[1]);
    GtkWidget* hint = text_label(column, escaped(texts.settings_hint));
    gtk_widget_set_margin_top(hint, 8);

    GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 10);
    gtk_widget_set_halign(row, GTK_ALIGN_END);
    gtk_widget_set_margin_top(row, 8);
    gtk_box_pack_start(GTK_BOX(column), row, FALSE, FALSE, 0);
    GtkWidget* send = button(row, texts.send, 140, G_CALLBACK(press_send), dialog);
    button(row, texts.cancel, 120, G_CALLBACK(press_cancel), dialog);

    GtkWidget* footer = text_label(column, tagged("small", texts.footer));
    gtk_style_context_add_class(gtk_widget_get_style_context(footer), "dim-label");
    gtk_widget_set_margin_top(footer, 4);

    gtk_widget_set_can_default(send, TRUE);
    gtk_window_set_default(GTK_WINDOW(window), send);
    g_signal_connect(window, "key-press-event", G_CALLBACK(key_pressed), nullptr);
    g_signal_connect(window, "destroy", G_CALLBACK(window_gone), &dialog);
}

}  // namespace

bool gtk_dialog_window(const DesktopDialog& request, std::string& email) {
    DialogWindow dialog{request, "", false, nullptr, nullptr, nullptr, nullptr};
    Link links[2] = {{dialog, request.cda_url}, {dialog, request.learn_url}};
    GtkTextDirection before = gtk_widget_get_default_direction();
    gtk_widget_set_default_direction(request.right_to_left ? GTK_TEXT_DIR_RTL : GTK_TEXT_DIR_LTR);
    build(dialog, links, email);
    gtk_widget_show_all(dialog.window);
    gtk_widget_grab_focus(dialog.email_field);
    gtk_window_present(GTK_WINDOW(dialog.window));

    dialog.loop = g_main_loop_new(nullptr, FALSE);
    g_main_loop_run(dialog.loop);
    g_main_loop_unref(dialog.loop);
    // Let the window vanish from the screen before the run goes on.
    while (gtk_events_pending())
        gtk_main_iteration();
    gtk_widget_set_default_direction(before);

    if (dialog.saved)
        email = dialog.email;
    return dialog.saved;
}
