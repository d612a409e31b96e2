// The per-user settings file lumo_user.json: the e-mail address the user
// agreed with. A stored, non-empty address is what counts as consent.
#pragma once
#include <string>

// The file's UTF-8 path ("" without a settings root); creates its folder.
std::string user_settings_path();
// The stored address, "" when there is no file or no "email" in it.
std::string read_user_email();
// Replaces the whole file; on a failed write the old file stays as it was.
// False with `error` when there is no settings root or the write failed.
bool write_user_settings(const std::string& email, std::string& error);
// The file's bytes for an e-mail address.
std::string user_settings_content(const std::string& email);
