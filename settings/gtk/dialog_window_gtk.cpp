// The settings dialog as a GTK window built in code: the texts, fields,
// links and buttons of the Windows window in the same order, the same Send
// rules, and its own main loop until the window is destroyed. The buttons
// are in GTK's order (Cancel, then Send at the outer edge), and the window
// is as wide as its texts need to fit the screen's work area.
#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>

#include "settings/gtk/desktop_gtk.hpp"
#include "settings/gtk/dialog_window_gtk.hpp"
#include "settings/gtk/message_box_gtk.hpp"

namespace {

constexpr int margin = 16;
constexpr int text_width = 500;  // as wide as the Windows window's texts, at 96 dpi
constexpr int widening_step = 40;

struct DialogWindow {
    const DesktopDialog& request;
    std::string email;
    bool saved = false;
    GtkWidget* window = nullptr;
    GtkWidget* email_field = nullptr;
    GtkWidget* confirm_field = nullptr;
    GtkWidget* column = nullptr;
    GMainLoop* loop = nullptr;
};

// A label wrapped at the width it is given, aligned to the start of the
// line (the right in a right-to-left layout): the tiny widest-line request
// keeps a long text from widening the window, which fit_to_screen sizes.
void wrap_to_width(GtkWidget* label) {
    gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
    // A path or an address has no spaces to break at.
    gtk_label_set_line_wrap_mode(GTK_LABEL(label), PANGO_WRAP_WORD_CHAR);
    gtk_label_set_xalign(GTK_LABEL(label), 0.0f);
    gtk_label_set_max_width_chars(GTK_LABEL(label), 1);
}

// A wrapping text; `markup` is GTK's escaped markup.
GtkWidget* text_label(GtkWidget* column, const std::string& markup) {
    GtkWidget* label = gtk_label_new(nullptr);
    gtk_label_set_markup(GTK_LABEL(label), markup.c_str());
    wrap_to_width(label);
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
    gtk_box_pack_start(GTK_BOX(column), field, FALSE, FALSE, 0);
    return field;
}

struct Link {
    const DialogWindow& dialog;
    const std::string& url;
};

gboolean open_link(GtkLinkButton*, gpointer data) {
    const Link& link = *static_cast<const Link*>(data);
    if (!link.url.empty())
        link.dialog.request.open_link(link.url);
    // Handled: GTK neither opens it a second way nor marks it visited, so
    // that the link keeps its colour.
    return TRUE;
}

// A link that a click, or Enter or Space once Tab has reached it, opens; its
// address shows as a tooltip. It spans the column like the other texts (as
// the Windows window's links do) and wraps the same way. `link` lives as
// long as the window.
void link_button(GtkWidget* column, const std::string& text, Link& link) {
    GtkWidget* button = gtk_link_button_new_with_label(link.url.c_str(), text.c_str());
    wrap_to_width(gtk_bin_get_child(GTK_BIN(button)));
    gtk_style_context_add_class(gtk_widget_get_style_context(button), "lumo-link");
    if (link.url.empty())
        gtk_widget_set_has_tooltip(button, FALSE);
    else
        gtk_widget_set_tooltip_text(button, link.url.c_str());
    // A click opens the page and leaves the keyboard where it was.
    gtk_widget_set_focus_on_click(button, FALSE);
    g_signal_connect(button, "activate-link", G_CALLBACK(open_link), &link);
    gtk_box_pack_start(GTK_BOX(column), button, FALSE, FALSE, 0);
}

// The links' text starts where the other texts do: no padding at its sides.
void style_links(GtkWidget* window) {
    GtkCssProvider* provider = gtk_css_provider_new();
    gtk_css_provider_load_from_data(
        provider, "button.lumo-link { padding-left: 0; padding-right: 0; }", -1, nullptr);
    gtk_style_context_add_provider_for_screen(gtk_widget_get_screen(window),
                                              GTK_STYLE_PROVIDER(provider),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(provider);
}

// After a warning box the dialog takes the keyboard back itself, as there
// may be no window manager to do it.
void warn(DialogWindow& dialog, const std::string& text) {
    gtk_message_box(text, BoxKind::warning, nullptr, GTK_WINDOW(dialog.window));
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

// Return in the first field goes on to the second while that is still
// empty, rather than warn about two addresses that differ; once both are
// filled in (an address stored before), it presses Send.
void first_field_done(GtkEntry*, gpointer data) {
    DialogWindow& dialog = *static_cast<DialogWindow*>(data);
    if (gtk_entry_get_text_length(GTK_ENTRY(dialog.confirm_field)) == 0)
        gtk_widget_grab_focus(dialog.confirm_field);
    else
        gtk_window_activate_default(GTK_WINDOW(dialog.window));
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
    GtkWidget* confirm_label = text_label(column, escaped(texts.confirm_email));
    dialog.confirm_field = address_field(column, prefill);
    // Each label names its field, for screen readers too.
    gtk_label_set_mnemonic_widget(GTK_LABEL(email_label), dialog.email_field);
    gtk_label_set_mnemonic_widget(GTK_LABEL(confirm_label), dialog.confirm_field);
    gtk_entry_set_activates_default(GTK_ENTRY(dialog.email_field), FALSE);
    g_signal_connect(dialog.email_field, "activate", G_CALLBACK(first_field_done), &dialog);
    GtkWidget* link_column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_widget_set_margin_top(link_column, 4);
    gtk_box_pack_start(GTK_BOX(column), link_column, FALSE, FALSE, 0);
    style_links(window);
    link_button(link_column, texts.cda_link, links[0]);
    link_button(link_column, texts.learn_link, links[1]);
    GtkWidget* hint = text_label(column, escaped(texts.settings_hint));
    gtk_widget_set_margin_top(hint, 8);

    GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 10);
    gtk_widget_set_halign(row, GTK_ALIGN_END);
    gtk_widget_set_margin_top(row, 8);
    gtk_box_pack_start(GTK_BOX(column), row, FALSE, FALSE, 0);
    // GTK's order: Cancel, then Send at the outer edge (the left one when
    // the row is mirrored).
    button(row, texts.cancel, 120, G_CALLBACK(press_cancel), dialog);
    GtkWidget* send = button(row, texts.send, 140, G_CALLBACK(press_send), dialog);

    GtkWidget* footer = text_label(column, tagged("small", texts.footer));
    gtk_style_context_add_class(gtk_widget_get_style_context(footer), "dim-label");
    gtk_widget_set_margin_top(footer, 4);

    make_default_button(GTK_WINDOW(window), send);
    g_signal_connect(window, "key-press-event", G_CALLBACK(key_pressed), nullptr);
    g_signal_connect(window, "destroy", G_CALLBACK(window_gone), &dialog);
    dialog.column = column;
}

// The height of the window's content at a width of its column.
int height_at(GtkWidget* column, int width) {
    gtk_widget_set_size_request(column, width, -1);
    int least = 0;
    int natural = 0;
    gtk_widget_get_preferred_height_for_width(column, width, &least, &natural);
    return natural;
}

// The texts wrap at the Windows window's width, grown with the text size;
// where the window would then be higher than the work area, as much wider
// as it takes to fit, up to the work area's width.
void fit_to_screen(const DialogWindow& dialog) {
    GdkRectangle area = screen_work_area(nullptr);
    int widest = std::max(text_width, area.width - frame_room_width);
    int highest = area.height - frame_room_height;
    int width = static_cast<int>(std::lround(text_width * text_scale())) + 2 * margin;
    width = std::min(width, widest);
    while (height_at(dialog.column, width) > highest && width < widest)
        width = std::min(widest, width + widening_step);
}

}  // namespace

bool gtk_dialog_window(const DesktopDialog& request, std::string& email) {
    DialogWindow dialog{request, "", false, nullptr, nullptr, nullptr, nullptr, nullptr};
    Link links[2] = {{dialog, request.cda_url}, {dialog, request.learn_url}};
    GtkTextDirection before = gtk_widget_get_default_direction();
    gtk_widget_set_default_direction(request.right_to_left ? GTK_TEXT_DIR_RTL : GTK_TEXT_DIR_LTR);
    build(dialog, links, email);
    // Shown inside first: a hidden widget takes no room to measure.
    gtk_widget_show_all(dialog.column);
    fit_to_screen(dialog);
    place_over_active_window(GTK_WINDOW(dialog.window));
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
