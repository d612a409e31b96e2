// The upload's progress as a small GTK window: one line of text, a bar, the
// amounts and Cancel. A timer asks the upload how far it is; the bar shows
// the share of the body the service has, then pulses while the reply is
// awaited. The window closes when the upload is over, whether it ended,
// failed or was cancelled. It appears beside the user's work without taking
// the keyboard: a key meant for KiCad must not press Cancel.
#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>

#include "settings/gtk/desktop_gtk.hpp"
#include "settings/gtk/progress_window_gtk.hpp"

namespace {

constexpr int margin = 16;
constexpr int text_width = 380;  // at 96 dpi
constexpr guint poll_interval_ms = 50;

struct Window {
    const ProgressWindow& request;
    GtkWidget* window = nullptr;
    GtkWidget* label = nullptr;
    GtkWidget* bar = nullptr;
    GtkWidget* amount = nullptr;
    GtkWidget* cancel = nullptr;
    GMainLoop* loop = nullptr;
    bool waiting_shown = false;
    bool cancelled = false;
};

void cancel(Window& window) {
    if (window.cancelled)
        return;
    window.cancelled = true;
    // Once is enough: the upload is ending, the window goes with it.
    gtk_widget_set_sensitive(window.cancel, FALSE);
    window.request.cancel_pressed(window.request.context);
}

void press_cancel(GtkButton*, gpointer data) {
    cancel(*static_cast<Window*>(data));
}

// The close button and Escape cancel too; the window stays until the
// upload has ended.
gboolean close_asked(GtkWidget*, GdkEvent*, gpointer data) {
    cancel(*static_cast<Window*>(data));
    return TRUE;
}

gboolean key_pressed(GtkWidget*, GdkEventKey* event, gpointer data) {
    if (event->keyval != GDK_KEY_Escape)
        return FALSE;
    cancel(*static_cast<Window*>(data));
    return TRUE;
}

// Brings the window up to date; false once the upload is over.
bool update(Window& window) {
    ProgressView view;
    const ProgressState state = window.request.poll(window.request.context, view);
    if (state == ProgressState::finished)
        return false;
    if (state == ProgressState::waiting) {
        if (!window.waiting_shown) {
            window.waiting_shown = true;
            gtk_label_set_text(GTK_LABEL(window.label), window.request.waiting_text.c_str());
        }
        gtk_progress_bar_pulse(GTK_PROGRESS_BAR(window.bar));
    } else {
        gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(window.bar), view.fraction);
    }
    if (view.amount != gtk_label_get_text(GTK_LABEL(window.amount)))
        gtk_label_set_text(GTK_LABEL(window.amount), view.amount.c_str());
    return true;
}

gboolean tick(gpointer data) {
    auto& window = *static_cast<Window*>(data);
    if (update(window))
        return G_SOURCE_CONTINUE;
    g_main_loop_quit(window.loop);
    return G_SOURCE_REMOVE;
}

// The height `label` needs for the longer of its two texts at `width`, so
// the window keeps its size, and Cancel its place, when the text changes.
int taller_text_height(GtkWidget* label, const ProgressWindow& request, int width) {
    int highest = 0;
    for (const std::string* text : {&request.waiting_text, &request.sending_text}) {
        gtk_label_set_text(GTK_LABEL(label), text->c_str());
        int least = 0;
        int natural = 0;
        gtk_widget_get_preferred_height_for_width(label, width, &least, &natural);
        highest = std::max(highest, natural);
    }
    return highest;
}

void build(Window& window) {
    const ProgressWindow& request = window.request;
    window.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* shown = GTK_WINDOW(window.window);
    gtk_window_set_title(shown, request.caption.c_str());
    // The role tells this window from a message box with the same caption.
    gtk_window_set_role(shown, "lumo-upload");
    gtk_window_set_resizable(shown, FALSE);
    gtk_window_set_type_hint(shown, GDK_WINDOW_TYPE_HINT_DIALOG);
    // Shown, not focused: the keyboard stays where the user is typing.
    gtk_window_set_focus_on_map(shown, FALSE);

    GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 12);
    gtk_container_set_border_width(GTK_CONTAINER(column), margin);
    gtk_container_add(GTK_CONTAINER(window.window), column);

    // The file name in the text is shortened, not broken; the tooltip has
    // it whole. A host name too long for the line wraps.
    window.label = gtk_label_new(nullptr);
    gtk_label_set_line_wrap(GTK_LABEL(window.label), TRUE);
    gtk_label_set_line_wrap_mode(GTK_LABEL(window.label), PANGO_WRAP_WORD_CHAR);
    gtk_label_set_xalign(GTK_LABEL(window.label), 0.0f);
    gtk_label_set_yalign(GTK_LABEL(window.label), 0.0f);
    gtk_label_set_max_width_chars(GTK_LABEL(window.label), 1);
    if (!request.file_name.empty())
        gtk_widget_set_tooltip_text(window.label, request.file_name.c_str());
    const int width = static_cast<int>(std::lround(text_width * text_scale()));
    gtk_widget_set_size_request(window.label, width,
                                taller_text_height(window.label, request, width));
    gtk_label_set_text(GTK_LABEL(window.label), request.sending_text.c_str());
    gtk_box_pack_start(GTK_BOX(column), window.label, FALSE, FALSE, 0);

    window.bar = gtk_progress_bar_new();
    gtk_progress_bar_set_pulse_step(GTK_PROGRESS_BAR(window.bar), 0.05);
    gtk_box_pack_start(GTK_BOX(column), window.bar, FALSE, FALSE, 0);

    window.amount = gtk_label_new("");
    gtk_label_set_xalign(GTK_LABEL(window.amount), 0.0f);
    gtk_label_set_ellipsize(GTK_LABEL(window.amount), PANGO_ELLIPSIZE_END);
    gtk_box_pack_start(GTK_BOX(column), window.amount, FALSE, FALSE, 0);

    GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    gtk_widget_set_halign(row, GTK_ALIGN_END);
    gtk_box_pack_start(GTK_BOX(column), row, FALSE, FALSE, 0);
    window.cancel = gtk_button_new_with_label(request.cancel_text.c_str());
    gtk_widget_set_size_request(window.cancel, static_cast<int>(std::lround(120 * text_scale())),
                                -1);
    gtk_box_pack_start(GTK_BOX(row), window.cancel, FALSE, FALSE, 0);

    g_signal_connect(window.cancel, "clicked", G_CALLBACK(press_cancel), &window);
    g_signal_connect(window.window, "delete-event", G_CALLBACK(close_asked), &window);
    g_signal_connect(window.window, "key-press-event", G_CALLBACK(key_pressed), &window);
}

}  // namespace

void gtk_progress_window(const ProgressWindow& request) {
    Window window{request};
    GtkTextDirection before = gtk_widget_get_default_direction();
    gtk_widget_set_default_direction(request.right_to_left ? GTK_TEXT_DIR_RTL : GTK_TEXT_DIR_LTR);
    build(window);
    // Up to date before it is first drawn; an upload over by now shows nothing.
    if (update(window)) {
        gtk_widget_show_all(gtk_bin_get_child(GTK_BIN(window.window)));
        place_over_active_window(GTK_WINDOW(window.window));
        gtk_widget_show(window.window);
        // No widget has the focus (showing gave Cancel one), so that even
        // once the window has the keyboard a stray Space presses nothing;
        // Escape still cancels.
        gtk_window_set_focus(GTK_WINDOW(window.window), nullptr);
        window.loop = g_main_loop_new(nullptr, FALSE);
        // The timer removes itself when it quits the loop.
        g_timeout_add(poll_interval_ms, tick, &window);
        g_main_loop_run(window.loop);
        g_main_loop_unref(window.loop);
    }
    gtk_widget_destroy(window.window);
    // Let the window vanish from the screen before the run goes on.
    while (gtk_events_pending())
        gtk_main_iteration();
    gtk_widget_set_default_direction(before);
}
