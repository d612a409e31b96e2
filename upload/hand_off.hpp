// Handing the outcome to the user: the browser, the file manager and the
// clipboard. Failures are not reported; the report text stays the same.
#pragma once
#include <string>

// Opens a page in the default browser (ShellExecuteW; xdg-open on Linux).
void open_in_browser(const std::u16string& url);

// Puts the archive's path on the clipboard, then shows it in the file
// manager: Explorer with the file selected; xdg-open on its folder on Linux.
void reveal_archive(const std::u16string& archive_path);
