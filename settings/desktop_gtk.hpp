// Shared by the parts of the GTK module (desktop_gtk_posix.cpp,
// message_box_gtk_posix.cpp, dialog_window_gtk_posix.cpp).
#pragma once
#include <gtk/gtk.h>

#include <string>

#include "settings/desktop_module.hpp"

// The message box, transient for `parent` when there is one.
bool gtk_message_box(const std::string& text, BoxKind kind, BoxButtons buttons, GtkWindow* parent);

bool gtk_dialog_window(const DesktopDialog& dialog, std::string& email);

// The button that Enter presses, drawn as GTK marks it (the theme's
// suggested-action style: Adwaita's blue).
void make_default_button(GtkWindow* window, GtkWidget* button);

// The part of the screen that windows may cover (without panels and docks)
// on the monitor of `near`, or of the primary monitor when it has none yet.
GdkRectangle screen_work_area(GtkWindow* near);

// What a window manager's frame may add around a window; a window that
// should fit the work area leaves this much room.
inline constexpr int frame_room_width = 16;
inline constexpr int frame_room_height = 48;

// How much larger than at 96 dpi text is drawn (GDK_DPI_SCALE, Xft.dpi).
double text_scale();
