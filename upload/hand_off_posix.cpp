// The Linux hand-off: xdg-open for the page, the session's file manager
// through D-Bus (else xdg-open on the archive's folder), and wl-copy or xclip
// for the clipboard, each started detached (common/launch).
#include "common/env.hpp"
#include "common/launch.hpp"
#include "common/paths.hpp"
#include "common/run_log.hpp"
#include "common/text.hpp"
#include "upload/hand_off.hpp"
#include "upload/reveal_report.hpp"

namespace {

// xdg-open that finds no browser ends at once with a failure; one that
// started the browser may run on as long as the browser does.
constexpr int browser_settle_ms = 1000;
// xclip and wl-copy end once they hold the selection (they leave a copy of
// themselves to serve it); one that has not ended by then holds nothing yet.
constexpr int clipboard_wait_ms = 1000;
// The D-Bus call's own time-out, and the wait for the tool that makes it.
constexpr int show_items_timeout_s = 2;
constexpr int show_items_wait_ms = show_items_timeout_s * 1000 + 500;

// True when a clipboard tool ended with success on the text.
bool copy_text(const std::string& text) {
    std::vector<std::string> tool;
    if (!get_env("WAYLAND_DISPLAY").empty() && on_path("wl-copy")) {
        tool = {"wl-copy"};
    } else if (on_path("xclip")) {
        tool = {"xclip", "-selection", "clipboard"};
    } else {
        log_diagnostic("neither wl-copy nor xclip found on PATH - nothing copied");
        return false;
    }
    if (launch_detached(tool, &text, clipboard_wait_ms, true))
        return true;
    log_diagnostic(tool.front() + " failed or did not finish within a second - nothing copied");
    return false;
}

// Asks the session's file manager to show the file selected:
// org.freedesktop.FileManager1.ShowItems with the file's URI and an empty
// startup id, through gdbus or else dbus-send. True when the call was
// answered without an error.
bool show_items(const std::string& path) {
    const std::string uri = file_uri(path);
    std::vector<std::string> call;
    if (on_path("gdbus")) {
        // Arguments in GVariant text; the URI holds no quote or backslash.
        call = {"gdbus",
                "call",
                "--session",
                "--timeout",
                std::to_string(show_items_timeout_s),
                "--dest",
                "org.freedesktop.FileManager1",
                "--object-path",
                "/org/freedesktop/FileManager1",
                "--method",
                "org.freedesktop.FileManager1.ShowItems",
                "['" + uri + "']",
                "''"};
    } else if (on_path("dbus-send")) {
        // --print-reply waits for the answer, so an error ends it with 1; the
        // URI holds no comma, which would split the array.
        call = {"dbus-send",
                "--session",
                "--print-reply",
                "--reply-timeout=" + std::to_string(show_items_timeout_s * 1000),
                "--dest=org.freedesktop.FileManager1",
                "/org/freedesktop/FileManager1",
                "org.freedesktop.FileManager1.ShowItems",
                "array:string:" + uri,
                "string:"};
    } else {
        log_diagnostic(
            "neither gdbus nor dbus-send found on PATH - the file manager was not asked");
        return false;
    }
    if (launch_detached(call, nullptr, show_items_wait_ms, true))
        return true;
    log_diagnostic("the file manager did not show " + uri + " (" + call.front() +
                   " failed or timed out)");
    return false;
}

bool open_folder_of(const std::string& path) {
    std::string folder = parent_folder(path);
    if (folder.empty())
        folder = path.find('/') == 0 ? "/" : ".";
    // A relative folder must not read as an option of xdg-open.
    if (folder.front() != '/')
        folder.insert(0, "./");
    return xdg_open(folder, browser_settle_ms);
}

}  // namespace

// Handed on as Windows hands on its UTF-16: ill-formed bytes as U+FFFD.
bool open_in_browser(const std::string& url) {
    return xdg_open(well_formed_utf8(url), browser_settle_ms);
}

bool copy_to_clipboard(const std::string& text) {
    return copy_text(well_formed_utf8(text));
}

RevealOutcome reveal_archive(const std::u16string& archive_path) {
    const std::string path = path_text(archive_path);
    RevealOutcome done;
    done.copied = copy_text(path);
    // A URI names an absolute path only.
    if (path.find('/') == 0 && show_items(path))
        done.shown = ShownIn::file_manager;
    else if (open_folder_of(path))
        done.shown = ShownIn::folder;
    return done;
}
