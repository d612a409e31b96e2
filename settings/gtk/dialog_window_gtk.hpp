// The GTK dialog window of the window module: the consent and the e-mail
// address, as DesktopDialog describes it.
#pragma once
#include <string>

#include "settings/desktop_module.hpp"

bool gtk_dialog_window(const DesktopDialog& dialog, std::string& email);
