// The message box as a GTK message dialog: its kind's icon and OK, or for a
// question two buttons named for what they do with the one that goes no
// further as the default; mirrored for a right-to-left text.
// A text too long or too wide for the screen goes into a scrolling,
// read-only text area so that the box and its buttons stay on the screen;
// Ctrl+C copies the whole text, as MessageBoxW does on Windows.
#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>

#include "settings/gtk/desktop_gtk.hpp"
#include "settings/gtk/message_box_gtk.hpp"

namespace {

// More lines than this and the text is shown in the text area.
constexpr int most_plain_lines = 20;
// The box around the text area: icon, margins, buttons, at 96 dpi.
constexpr int box_room_width = 120;
constexpr int box_room_height = 130;

int scaled(int pixels) {
    return static_cast<int>(std::lround(pixels * text_scale()));
}

GtkMessageType message_type(BoxKind kind) {
    switch (kind) {
        case BoxKind::error:
            return GTK_MESSAGE_ERROR;
        case BoxKind::warning:
            return GTK_MESSAGE_WARNING;
        case BoxKind::information:
            break;
    }
    return GTK_MESSAGE_INFO;
}

const char* icon_name(BoxKind kind) {
    switch (kind) {
        case BoxKind::error:
            return "dialog-error";
        case BoxKind::warning:
            return "dialog-warning";
        case BoxKind::information:
            break;
    }
    return "dialog-information";
}

struct BoxText {
    const std::string& text;
    GtkWidget* area = nullptr;  // the text area, when the text is in one
    GtkClipboard* copied_to = nullptr;
};

// The part of the text area's text that is selected, or "".
std::string selected_text(GtkWidget* area) {
    if (area == nullptr)
        return {};
    GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(area));
    GtkTextIter start;
    GtkTextIter end;
    if (!gtk_text_buffer_get_selection_bounds(buffer, &start, &end))
        return {};
    gchar* part = gtk_text_buffer_get_text(buffer, &start, &end, FALSE);
    std::string result = part;
    g_free(part);
    return result;
}

// Ctrl+C anywhere in the box copies its whole text, or the part selected in
// the text area.
gboolean key_pressed(GtkWidget* box, GdkEventKey* event, gpointer data) {
    BoxText& shown = *static_cast<BoxText*>(data);
    bool control = (event->state & static_cast<guint>(gtk_accelerator_get_default_mod_mask())) ==
                   GDK_CONTROL_MASK;
    if (!control || gdk_keyval_to_lower(event->keyval) != GDK_KEY_c)
        return FALSE;
    std::string part = selected_text(shown.area);
    GtkClipboard* clipboard = gtk_widget_get_clipboard(box, GDK_SELECTION_CLIPBOARD);
    gtk_clipboard_set_text(clipboard, part.empty() ? shown.text.c_str() : part.c_str(), -1);
    gtk_clipboard_set_can_store(clipboard, nullptr, 0);
    shown.copied_to = clipboard;
    return TRUE;
}

int line_count(const std::string& text) {
    return static_cast<int>(std::count(text.begin(), text.end(), '\n')) + 1;
}

// True when the box as GTK lays it out would not fit into `area`.
bool too_large(GtkWidget* box, const std::string& text, const GdkRectangle& area) {
    if (line_count(text) > most_plain_lines)
        return true;
    GtkRequisition least;
    GtkRequisition natural;
    gtk_widget_get_preferred_size(box, &least, &natural);
    return natural.width > area.width - frame_room_width ||
           natural.height > area.height - frame_room_height;
}

// Puts the text into a scrolling, selectable, read-only text area in place
// of the box's own label, as large as the text and the screen allow.
GtkWidget* show_in_text_area(GtkWidget* box, const std::string& text, const GdkRectangle& area) {
    GtkWidget* message_area = gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(box));
    GList* labels = gtk_container_get_children(GTK_CONTAINER(message_area));
    for (GList* label = labels; label != nullptr; label = label->next)
        gtk_widget_hide(GTK_WIDGET(label->data));
    g_list_free(labels);

    GtkWidget* view = gtk_text_view_new();
    gtk_text_view_set_editable(GTK_TEXT_VIEW(view), FALSE);
    gtk_text_view_set_cursor_visible(GTK_TEXT_VIEW(view), FALSE);
    gtk_text_view_set_left_margin(GTK_TEXT_VIEW(view), 6);
    gtk_text_view_set_right_margin(GTK_TEXT_VIEW(view), 6);
    gtk_text_buffer_set_text(gtk_text_view_get_buffer(GTK_TEXT_VIEW(view)), text.c_str(), -1);

    GtkWidget* scrolled = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(scrolled), GTK_SHADOW_IN);
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scrolled), GTK_POLICY_AUTOMATIC,
                                   GTK_POLICY_AUTOMATIC);
    // As large as the text, up to what leaves the box on the screen. The
    // text is measured here: a text view learns its own height only bit by
    // bit once it is shown, too late for the size of the box.
    int widest = std::max(200, area.width - frame_room_width - scaled(box_room_width));
    int highest = std::max(120, area.height - frame_room_height - scaled(box_room_height));
    PangoLayout* layout = gtk_widget_create_pango_layout(view, text.c_str());
    int text_width = 0;
    int text_height = 0;
    pango_layout_get_pixel_size(layout, &text_width, &text_height);
    g_object_unref(layout);
    // Room for the margins, the frame and a scroll bar.
    constexpr int view_room = 40;
    gtk_scrolled_window_set_min_content_width(GTK_SCROLLED_WINDOW(scrolled),
                                              std::clamp(text_width + view_room, 360, widest));
    gtk_scrolled_window_set_min_content_height(GTK_SCROLLED_WINDOW(scrolled),
                                               std::clamp(text_height + view_room, 120, highest));
    gtk_container_add(GTK_CONTAINER(scrolled), view);
    gtk_box_pack_start(GTK_BOX(message_area), scrolled, TRUE, TRUE, 0);
    gtk_widget_show_all(scrolled);
    gtk_window_set_resizable(GTK_WINDOW(box), TRUE);
    return view;
}

}  // namespace

bool gtk_message_box(const std::string& text, BoxKind kind, const QuestionVerbs* verbs,
                     GtkWindow* parent) {
    // A text in a right-to-left language (its first strong letter says so)
    // gets the mirrored box, the icon at the right.
    GtkTextDirection before = gtk_widget_get_default_direction();
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    bool right_to_left = pango_find_base_dir(text.c_str(), -1) == PANGO_DIRECTION_RTL;
    G_GNUC_END_IGNORE_DEPRECATIONS
    if (right_to_left)
        gtk_widget_set_default_direction(GTK_TEXT_DIR_RTL);
    GtkWidget* box = gtk_message_dialog_new(parent, GTK_DIALOG_MODAL, message_type(kind),
                                            verbs == nullptr ? GTK_BUTTONS_OK : GTK_BUTTONS_NONE,
                                            "%s", text.c_str());
    // GTK's button order: the one that stops first, the one that goes on at
    // the outer edge.
    if (verbs != nullptr) {
        gtk_dialog_add_button(GTK_DIALOG(box), verbs->stop.c_str(), GTK_RESPONSE_CANCEL);
        gtk_dialog_add_button(GTK_DIALOG(box), verbs->proceed.c_str(), GTK_RESPONSE_ACCEPT);
    }
    const gint safe = verbs == nullptr ? GTK_RESPONSE_OK : GTK_RESPONSE_CANCEL;
    gtk_window_set_title(GTK_WINDOW(box), "Brivanel");
    // GTK 3 message dialogs show no picture of their kind; the icon makes an
    // error look like one, as on Windows.
    GtkWidget* image = gtk_image_new_from_icon_name(icon_name(kind), GTK_ICON_SIZE_DIALOG);
    gtk_widget_show(image);
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_message_dialog_set_image(GTK_MESSAGE_DIALOG(box), image);
    G_GNUC_END_IGNORE_DEPRECATIONS
    GtkWidget* first = gtk_dialog_get_widget_for_response(GTK_DIALOG(box), safe);
    make_default_button(GTK_WINDOW(box), first);

    BoxText box_text{text};
    GdkRectangle area = screen_work_area(parent);
    if (too_large(box, text, area))
        box_text.area = show_in_text_area(box, text, area);
    // The keyboard on the default: Enter presses it, also with the text area
    // there. For a question that is the answer that sends nothing more.
    gtk_widget_grab_focus(first);
    g_signal_connect(box, "key-press-event", G_CALLBACK(key_pressed), &box_text);

    if (parent != nullptr)
        gtk_window_set_position(GTK_WINDOW(box), GTK_WIN_POS_CENTER_ON_PARENT);
    else
        place_over_active_window(GTK_WINDOW(box));
    gtk_dialog_set_default_response(GTK_DIALOG(box), safe);
    // Present, not just show: to the front, and asking for the keyboard.
    gtk_window_present(GTK_WINDOW(box));
    gint response = gtk_dialog_run(GTK_DIALOG(box));
    // A copied text goes to the clipboard manager, where there is one, so
    // that it outlives the box and the program.
    if (box_text.copied_to != nullptr)
        gtk_clipboard_store(box_text.copied_to);
    gtk_widget_destroy(box);
    // Let the box vanish from the screen before the run goes on.
    while (gtk_events_pending())
        gtk_main_iteration();
    gtk_widget_set_default_direction(before);
    return response == (verbs == nullptr ? GTK_RESPONSE_OK : GTK_RESPONSE_ACCEPT);
}
