// The GTK module: the session, the pieces its windows share and the table
// the program loads. Built into lumo-desktop.so, never into the program.
#include <gtk/gtk.h>

#include <clocale>

#include "settings/desktop_module.hpp"
#include "settings/gtk/desktop_gtk.hpp"
#include "settings/gtk/dialog_window_gtk.hpp"
#include "settings/gtk/message_box_gtk.hpp"
#include "settings/gtk/progress_window_gtk.hpp"

namespace {

bool open_display(const std::string& icon) {
    bool opened = gtk_init_check(nullptr, nullptr) != FALSE;
    // GTK takes the user's locale for its own texts (the OK button);
    // numbers stay in the C form that the rest of the program writes.
    std::setlocale(LC_NUMERIC, "C");
    if (opened && !icon.empty())
        gtk_window_set_default_icon_from_file(icon.c_str(), nullptr);
    return opened;
}

bool message_box(const std::string& text, BoxKind kind, BoxButtons buttons) {
    return gtk_message_box(text, kind, buttons, nullptr);
}

}  // namespace

void make_default_button(GtkWindow* window, GtkWidget* button) {
    gtk_style_context_add_class(gtk_widget_get_style_context(button),
                                GTK_STYLE_CLASS_SUGGESTED_ACTION);
    gtk_widget_set_can_default(button, TRUE);
    gtk_window_set_default(window, button);
}

GdkRectangle screen_work_area(GtkWindow* near) {
    GdkDisplay* display = gdk_display_get_default();
    GdkWindow* shown = near != nullptr ? gtk_widget_get_window(GTK_WIDGET(near)) : nullptr;
    GdkMonitor* monitor =
        shown != nullptr ? gdk_display_get_monitor_at_window(display, shown) : nullptr;
    if (monitor == nullptr)
        monitor = gdk_display_get_primary_monitor(display);
    if (monitor == nullptr)
        monitor = gdk_display_get_monitor(display, 0);
    GdkRectangle area{0, 0, 1024, 768};  // a small screen, should GDK know none
    if (monitor != nullptr)
        gdk_monitor_get_workarea(monitor, &area);
    return area;
}

double text_scale() {
    double dpi = gdk_screen_get_resolution(gdk_screen_get_default());
    return dpi > 96.0 ? dpi / 96.0 : 1.0;
}

const DesktopModule* lumo_desktop_module() {
    static const DesktopModule module{open_display, message_box, gtk_dialog_window,
                                      gtk_progress_window};
    return &module;
}
