// The per-user settings file lumo_user.json.
#pragma once
#include <string>

std::string user_settings_path();
std::string read_user_email();
void write_user_settings(const std::string& email);
// The file's bytes for an e-mail address.
std::string user_settings_content(const std::string& email);
