// The tool configuration lumo.json beside the executable.
#pragma once
#include <string>

struct ToolConfig {
    std::string host;  // built-in service host, set once lumo.json was read
    std::string stage_path;
    std::string cda_path;
    std::string learn_path;
    std::string lang;
    bool ok = false;
    std::string error;
};

// The service host compiled into the program (may carry ":port").
const char* builtin_service_host();

ToolConfig load_tool_config();
// Checks a loaded file's text; `config_path` ends the error texts.
ToolConfig check_tool_config(const std::string& text, const std::string& config_path);
bool is_relative_service_path(const std::string& path);
std::string make_service_url(const ToolConfig& config, const std::string& path);
