// The GTK module: the session, its message box and the table the program
// loads. Built into lumo-desktop.so, never into the program.
#include <gtk/gtk.h>

#include <clocale>

#include "settings/desktop_gtk.hpp"
#include "settings/desktop_module.hpp"

namespace {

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

bool open_display(const std::string& icon) {
    bool opened = gtk_init_check(nullptr, nullptr) != FALSE;
    // GTK takes the user's locale for its own texts (the OK button);
    // numbers stay in the C form that the rest of the program writes.
    std::setlocale(LC_NUMERIC, "C");
    if (opened && !icon.empty())
        gtk_window_set_default_icon_from_file(icon.c_str(), nullptr);
    return opened;
}

bool shift_held() {
    // The modifier state that comes with the pointer's position: asked of
    // the server now, where a keymap only learns it from later events.
    GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
    GdkModifierType state = static_cast<GdkModifierType>(0);
    gdk_window_get_device_position(gdk_get_default_root_window(), gdk_seat_get_pointer(seat),
                                   nullptr, nullptr, &state);
    return (state & GDK_SHIFT_MASK) != 0;
}

bool message_box(const std::string& text, BoxKind kind, BoxButtons buttons) {
    return gtk_message_box(text, kind, buttons, nullptr);
}

}  // namespace

bool gtk_message_box(const std::string& text, BoxKind kind, BoxButtons buttons, GtkWindow* parent) {
    // A text in a right-to-left language (its first strong letter says so)
    // gets the mirrored box, the icon at the right.
    GtkTextDirection before = gtk_widget_get_default_direction();
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    bool right_to_left = pango_find_base_dir(text.c_str(), -1) == PANGO_DIRECTION_RTL;
    G_GNUC_END_IGNORE_DEPRECATIONS
    if (right_to_left)
        gtk_widget_set_default_direction(GTK_TEXT_DIR_RTL);
    GtkButtonsType shown = buttons == BoxButtons::ok ? GTK_BUTTONS_OK : GTK_BUTTONS_OK_CANCEL;
    GtkWidget* box = gtk_message_dialog_new(parent, GTK_DIALOG_MODAL, message_type(kind), shown,
                                            "%s", text.c_str());
    gtk_window_set_title(GTK_WINDOW(box), "Brivanel");
    // GTK 3 message dialogs show no picture of their kind; the icon makes an
    // error look like one, as on Windows.
    GtkWidget* image = gtk_image_new_from_icon_name(icon_name(kind), GTK_ICON_SIZE_DIALOG);
    gtk_widget_show(image);
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_message_dialog_set_image(GTK_MESSAGE_DIALOG(box), image);
    G_GNUC_END_IGNORE_DEPRECATIONS
    gtk_window_set_position(GTK_WINDOW(box),
                            parent != nullptr ? GTK_WIN_POS_CENTER_ON_PARENT : GTK_WIN_POS_CENTER);
    gtk_window_set_keep_above(GTK_WINDOW(box), TRUE);
    gtk_dialog_set_default_response(GTK_DIALOG(box), GTK_RESPONSE_OK);
    // Present, not just show: to the front, and asking for the keyboard.
    gtk_window_present(GTK_WINDOW(box));
    gint response = gtk_dialog_run(GTK_DIALOG(box));
    gtk_widget_destroy(box);
    // Let the box vanish from the screen before the run goes on.
    while (gtk_events_pending())
        gtk_main_iteration();
    gtk_widget_set_default_direction(before);
    return response == GTK_RESPONSE_OK;
}

const DesktopModule* lumo_desktop_module() {
    static const DesktopModule module{open_display, shift_held, message_box, gtk_dialog_window};
    return &module;
}
