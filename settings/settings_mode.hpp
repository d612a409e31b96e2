#pragma once

// Opens the dialog with the stored address; 0 when saved, 1 when cancelled.
int run_settings_mode();
