// The folder of lumo_user.json under the platform's per-user settings root.
#pragma once
#include <string>

// "" when the root is not set. Asks the system to create the folder on every
// call and ignores the answer, so it exists after a first read too.
std::string user_settings_folder();

// The same folder, only named: nothing is created (the dialog's footer
// names it before anything is saved there).
std::string user_settings_folder_path();

// The dialog's footer, fixed English like every text outside the catalogue:
// where the address is kept and how to change it later.
std::string footer_notice();
