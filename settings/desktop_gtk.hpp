// Shared by the two halves of the GTK module (desktop_gtk_posix.cpp,
// dialog_window_gtk_posix.cpp).
#pragma once
#include <gtk/gtk.h>

#include <string>

#include "settings/desktop_module.hpp"

// The message box, transient for `parent` when there is one.
bool gtk_message_box(const std::string& text, BoxKind kind, BoxButtons buttons, GtkWindow* parent);

bool gtk_dialog_window(const DesktopDialog& dialog, std::string& email);
