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

void copy_text(const std::string& text) {
    bool wayland = !get_env("WAYLAND_DISPLAY").empty();
    if (wayland && on_path("wl-copy")) {
        launch_detached({"wl-copy"}, &text);
    } else if (on_path("xclip")) {
        launch_detached({"xclip", "-selection", "clipboard"}, &text);
    } else if (on_path("wl-copy")) {
        launch_detached({"wl-copy"}, &text);
    } else {
        log_line("neither wl-copy nor xclip found on PATH - nothing copied");
    }
}

}  // namespace

bool open_in_browser(const std::u16string& url) {
    return xdg_open(wide_to_utf8(url), browser_settle_ms);
}

void copy_to_clipboard(const std::u16string& text) {
    copy_text(wide_to_utf8(text));
}

void reveal_archive(const std::u16string& archive_path) {
    std::string path = wide_to_utf8(archive_path);
    copy_text(path);
    std::string folder = parent_folder(path);
    if (folder.empty())
        folder = path.find('/') == 0 ? "/" : ".";
    // A relative folder must not read as an option of xdg-open.
    if (folder.front() != '/')
        folder.insert(0, "./");
    xdg_open(folder);
}
