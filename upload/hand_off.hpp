// Handing the outcome to the user: the browser, the file manager and the
// clipboard. Each call says what it did; failures are logged.
#pragma once
#include <string>

// Opens a page (UTF-8) in the default browser (ShellExecuteW; xdg-open on
// Linux).
// False when no browser could be started: ShellExecuteW answered 32 or less,
// or xdg-open is missing, cannot be started or fails within a second.
bool open_in_browser(const std::string& url);

// Puts UTF-8 text on the clipboard as Unicode text (wl-copy or xclip on
// Linux). True when the clipboard took it.
bool copy_to_clipboard(const std::string& text);

// How the archive was shown to the user.
enum class ShownIn {
    explorer,      // Explorer was started with the file selected (Windows)
    file_manager,  // the desktop's file manager selected it (Linux, D-Bus)
    folder,        // only its folder was opened (xdg-open)
    nothing,       // neither could be started
};

// What reveal_archive did; the caller words the report from it.
struct RevealOutcome {
    ShownIn shown = ShownIn::nothing;
    bool copied = false;  // the path is on the clipboard
};

// Puts the archive's path (kept as UTF-16, like every path of the archive)
// on the clipboard, then shows it: Explorer with the file selected on
// Windows; on Linux the session's org.freedesktop.FileManager1 ShowItems,
// else xdg-open on its folder.
RevealOutcome reveal_archive(const std::u16string& archive_path);
