// What the windows of the GTK module share: the default button's look, the
// room on the screen and the text scale.
#pragma once
#include <gtk/gtk.h>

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

// Before `window` is first shown: centred over the window that was active
// when the display was opened (KiCad's, whose button started the program)
// and, on X11, transient for it, so it stays with KiCad without being kept
// above every other window. Without such a window it is centred on the
// screen.
void place_over_active_window(GtkWindow* window);
