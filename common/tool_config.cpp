/*
 * Loads lumo.json from the executable's folder and accepts it only if its service paths pass the
 * check. load_tool_config finds and reads the file, then check_tool_config extracts and tests the
 * values. Failures are returned as an error text with ok left false, so callers must test ok
 * first.
 */
#include "common/tool_config.hpp"

#include "common/files.hpp"
#include "common/json_reader.hpp"
#include "common/paths.hpp"

#ifndef LUMO_SERVICE_HOST
#error "LUMO_SERVICE_HOST must name the built-in service host"
#endif

const char* builtin_service_host() {
    return LUMO_SERVICE_HOST;
}

bool is_relative_service_path(const std::string& path) {
    // The leading slash ends the host name in the finished URL; without it the path's first
    // characters would run on into the host.
    if (path.empty() || path[0] != '/')
        return false;
    // "//host/..." is a network-path reference: it would name another host.
    if (path.size() > 1 && path[1] == '/')
        return false;
    if (path.find("://") != std::string::npos)
        return false;
    return path.find('\\') == std::string::npos;
}

std::string make_service_url(const ToolConfig& config, const std::string& path) {
    // Joins without checking, so the path must already have passed is_relative_service_path.
    return "https://" + config.host + path;
}

ToolConfig check_tool_config(const std::string& text, const std::string& config_path) {
    ToolConfig config;
    config.host = builtin_service_host();
    config.stage_path = json_string_value(text, "stage_path");
    config.cda_path = json_string_value(text, "cda_path");
    config.learn_path = json_string_value(text, "learn_path");
    config.lang = json_string_value(text, "lang");

    const std::string where = ":\n  " + config_path;
    // An empty stage_path fails here too, which makes it mandatory, while the two paths below may
    // be empty.
    if (!is_relative_service_path(config.stage_path)) {
        config.error = "lumo.json needs a relative \"stage_path\" such as \"/stage\"" + where;
        return config;
    }
    if (!config.cda_path.empty() && !is_relative_service_path(config.cda_path)) {
        config.error = "lumo.json \"cda_path\" must be a relative path" + where;
        return config;
    }
    if (!config.learn_path.empty() && !is_relative_service_path(config.learn_path)) {
        config.error = "lumo.json \"learn_path\" must be a relative path" + where;
        return config;
    }
    // Reached only after all three path checks; lang is passed on unchecked.
    config.ok = true;
    return config;
}

ToolConfig load_tool_config() {
    ToolConfig config;
    const std::string exe = executable_path();
    if (exe.empty()) {
        config.error = "could not locate lumo.exe";
        return config;
    }
    const std::string config_path = parent_folder(exe) + path_separator + "lumo.json";
    std::string text;
    if (!read_whole_file(wide_path(config_path), text)) {
        config.error = "lumo.json not found beside lumo.exe:\n  " + config_path;
        return config;
    }
    return check_tool_config(text, config_path);
}
