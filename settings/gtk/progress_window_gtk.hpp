// The upload's progress window of the GTK module.
#pragma once
#include "settings/desktop.hpp"

// Shows the window and runs its own main loop until the poll says finished.
void gtk_progress_window(const ProgressWindow& request);
