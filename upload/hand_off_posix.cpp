// The Linux hand-off: xdg-open for the page and for the archive's folder, and
// wl-copy or xclip for the clipboard, each started detached (common/launch).
#include "common/env.hpp"
#include "common/launch.hpp"
#include "common/paths.hpp"
#include "common/run_log.hpp"
#include "common/text.hpp"
#include "upload/hand_off.hpp"

namespace {

// xdg-open that finds no browser ends at once with a failure; one that
// started the browser may run on as long as the browser does.
constexpr int browser_settle_ms = 1000;

// True when a clipboard tool was started with the text.
bool copy_text(const std::string& text) {
    bool wayland = !get_env("WAYLAND_DISPLAY").empty();
    if (wayland && on_path("wl-copy"))
        return launch_detached({"wl-copy"}, &text);
    if (on_path("xclip"))
        return launch_detached({"xclip", "-selection", "clipboard"}, &text);
    if (on_path("wl-copy"))
        return launch_detached({"wl-copy"}, &text);
    log_diagnostic("neither wl-copy nor xclip found on PATH - nothing copied");
    return false;
}

}  // namespace

// Handed on as Windows hands on its UTF-16: ill-formed bytes as U+FFFD.
bool open_in_browser(const std::string& url) {
    return xdg_open(well_formed_utf8(url), browser_settle_ms);
}

void copy_to_clipboard(const std::string& text) {
    copy_text(well_formed_utf8(text));
}

bool reveal_archive(const std::u16string& archive_path) {
    std::string path = path_text(archive_path);
    const bool copied = copy_text(path);
    std::string folder = parent_folder(path);
    if (folder.empty())
        folder = path.find('/') == 0 ? "/" : ".";
    // A relative folder must not read as an option of xdg-open.
    if (folder.front() != '/')
        folder.insert(0, "./");
    xdg_open(folder);
    return copied;
}

std::string revealed_text(bool copied, const std::string& archive_path, const std::string& still) {
    if (!copied) {
        return "The archive is selected in the file manager, so it can " + still +
               "be uploaded\nby hand:\n  " + archive_path + "\n";
    }
    return "The archive is selected in the file manager and its path is on the\n"
           "clipboard, so it can " +
           still + "be uploaded by hand.\n";
}
