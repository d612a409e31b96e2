// The GTK module: the session, the pieces its windows share and the table
// the program loads. Built into lumo-desktop.so, never into the program.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <clocale>

#include "settings/desktop_module.hpp"
#include "settings/gtk/desktop_gtk.hpp"
#include "settings/gtk/dialog_window_gtk.hpp"
#include "settings/gtk/message_box_gtk.hpp"
#include "settings/gtk/progress_window_gtk.hpp"

namespace {

// The X window that was active when the display was opened, 0 for none (no
// window manager that says, or not X11).
Window active_at_start = 0;

Window active_x_window(GdkDisplay* display) {
    if (!GDK_IS_X11_DISPLAY(display))
        return 0;
    Display* x = gdk_x11_display_get_xdisplay(display);
    const Atom active = XInternAtom(x, "_NET_ACTIVE_WINDOW", True);
    if (active == None)
        return 0;
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long left = 0;
    unsigned char* data = nullptr;
    Window found = 0;
    if (XGetWindowProperty(x, DefaultRootWindow(x), active, 0, 1, False, XA_WINDOW, &type, &format,
                           &count, &left, &data) == Success &&
        type == XA_WINDOW && format == 32 && count == 1 && data != nullptr) {
        found = *reinterpret_cast<Window*>(data);
    }
    if (data != nullptr)
        XFree(data);
    return found;
}

bool open_display(const std::string& icon) {
    bool opened = gtk_init_check(nullptr, nullptr) != FALSE;
    // GTK takes the user's locale for its own texts (the OK button);
    // numbers stay in the C form that the rest of the program writes.
    std::setlocale(LC_NUMERIC, "C");
    if (opened)
        active_at_start = active_x_window(gdk_display_get_default());
    if (opened && !icon.empty())
        gtk_window_set_default_icon_from_file(icon.c_str(), nullptr);
    return opened;
}

bool message_box(const std::string& text, BoxKind kind, const QuestionVerbs* verbs) {
    return gtk_message_box(text, kind, verbs, nullptr);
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

void place_over_active_window(GtkWindow* window) {
    GdkDisplay* display = gdk_display_get_default();
    GdkWindow* owner = nullptr;
    if (active_at_start != 0 && GDK_IS_X11_DISPLAY(display)) {
        // A window that has gone since gives no GdkWindow.
        gdk_x11_display_error_trap_push(display);
        owner = gdk_x11_window_foreign_new_for_display(display, active_at_start);
        gdk_x11_display_error_trap_pop_ignored(display);
    }
    GdkRectangle over{};
    if (owner != nullptr) {
        gdk_window_get_frame_extents(owner, &over);
        if (over.width <= 1 || over.height <= 1) {
            g_object_unref(owner);
            owner = nullptr;
        }
    }
    if (owner == nullptr) {
        gtk_window_set_position(window, GTK_WIN_POS_CENTER);
        return;
    }
    gtk_window_set_position(window, GTK_WIN_POS_NONE);
    gtk_widget_realize(GTK_WIDGET(window));
    gdk_window_set_transient_for(gtk_widget_get_window(GTK_WIDGET(window)), owner);
    GtkRequisition natural{};
    gtk_widget_get_preferred_size(GTK_WIDGET(window), nullptr, &natural);
    // Centred over it, but whole on the screen.
    const GdkRectangle area = screen_work_area(nullptr);
    int x = over.x + (over.width - natural.width) / 2;
    int y = over.y + (over.height - natural.height) / 2;
    x = std::clamp(x, area.x, std::max(area.x, area.x + area.width - natural.width));
    y = std::clamp(y, area.y, std::max(area.y, area.y + area.height - natural.height));
    gtk_window_move(window, x, y);
    g_object_unref(owner);
}

const DesktopModule* lumo_desktop_module() {
    static const DesktopModule module{open_display, message_box, gtk_dialog_window,
                                      gtk_progress_window};
    return &module;
}
