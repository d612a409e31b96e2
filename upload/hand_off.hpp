// Handing the outcome to the user: the browser, the file manager and the
// clipboard. Failures are logged; the report text stays the same.
#pragma once
#include <string>

// Opens a page (UTF-8) in the default browser (ShellExecuteW; xdg-open on
// Linux).
// False when no browser could be started: ShellExecuteW answered 32 or less,
// or xdg-open is missing, cannot be started or fails within a second.
bool open_in_browser(const std::string& url);

// Puts UTF-8 text on the clipboard as Unicode text (wl-copy or xclip on
// Linux).
void copy_to_clipboard(const std::string& text);

// Puts the archive's path (kept as UTF-16, like every path of the archive)
// on the clipboard, then shows it in the file
// manager: Explorer with the file selected; xdg-open on its folder on Linux.
// True when the copy was made: on Linux when wl-copy or xclip was started;
// on Windows always, since its report names the clipboard in any case (a
// clipboard held too long leaves a diagnostic line).
bool reveal_archive(const std::u16string& archive_path);

// The report's lines on a revealed archive, each ending in "\n"; `still` is
// "still " after an upload that failed. Windows names Explorer; Linux names
// the file manager, and the clipboard only when the path is on it (else the
// path follows on a line of its own).
std::string revealed_text(bool copied, const std::string& archive_path, const std::string& still);
