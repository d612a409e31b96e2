// The consent and e-mail dialog: a window of its own on Windows, the same
// texts and checks in the terminal on Linux.
#pragma once
#include <cstddef>
#include <string>

#include "common/tool_config.hpp"
#include "settings/message_catalog.hpp"

// A link of the dialog: the service URL of `path` with "{lang}" filled in with
// the site language. Built even from a configuration that failed its checks
// (then from what it was left).
std::string dialog_link(const ToolConfig& config, const std::string& path,
                        const std::string& site_language);

// True when the user accepted; `email` then holds the address. On false
// `email` is unchanged. A non-empty `email` fills both fields first. Every
// text is UTF-8, the links included.
bool show_settings_dialog(const MessageCatalog& catalog, const std::string& cda_url,
                          const std::string& learn_url, const std::string& title_argument,
                          std::string& email);

// The most UTF-16 units of a field that Send looks at.
inline constexpr std::size_t max_email_units = 511;

enum class SendVerdict {
    accepted,    // the two addresses match and hold an at sign
    mismatch,    // the fields differ: the warning is shown, the dialog stays
    no_address,  // empty or without an at sign: the email_invalid warning, the dialog stays
};

struct SendCheck {
    SendVerdict verdict = SendVerdict::no_address;
    std::string email;  // the accepted address when accepted
};

// Send's rules on the two field texts (UTF-8): each is cut to its first
// max_email_units UTF-16 units (utf16_prefix), then compared exactly
// (case-sensitive, untrimmed).
SendCheck check_send(const std::string& email, const std::string& confirmation);

// Every text the dialog shows, from the catalogue (the footer excepted).
struct SettingsDialogTexts {
    std::string caption;  // `title` with "{0}" replaced by the title argument
    std::string heading;
    std::string intro;
    std::string offsite;  // `offsite` with "{0}" replaced by the service host
    std::string save_first;
    std::string email;
    std::string confirm_email;
    std::string cda_link;
    std::string learn_link;
    std::string settings_hint;
    std::string send;
    std::string cancel;
    std::string email_mismatch;
    std::string email_invalid;
    std::string footer;
};

SettingsDialogTexts settings_dialog_texts(const MessageCatalog& catalog,
                                          const std::string& title_argument);
