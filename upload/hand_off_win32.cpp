#include <windows.h>

#include <shellapi.h>

#include <cstring>

#include "common/run_log.hpp"
#include "common/text.hpp"
#include "common/wide_text.hpp"
#include "upload/hand_off.hpp"

namespace {

// Another program may hold the clipboard open for a moment (clipboard
// managers, remote desktop): about half a second of tries in all.
constexpr int clipboard_attempts = 10;
constexpr DWORD clipboard_retry_ms = 50;

bool open_clipboard(HWND owner) {
    for (int attempt = 1;; ++attempt) {
        if (OpenClipboard(owner))
            return true;
        if (attempt == clipboard_attempts)
            return false;
        Sleep(clipboard_retry_ms);
    }
}

// Hands `text` to the opened clipboard; the clipboard owns the memory once
// SetClipboardData succeeds, otherwise it is freed here.
bool place_text(const std::u16string& text) {
    SIZE_T bytes = (text.size() + 1) * sizeof(char16_t);
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes);
    if (memory == nullptr)
        return false;
    void* target = GlobalLock(memory);
    if (target == nullptr) {
        GlobalFree(memory);
        return false;
    }
    std::memcpy(target, text.c_str(), bytes);
    GlobalUnlock(memory);
    if (SetClipboardData(CF_UNICODETEXT, memory) != nullptr)
        return true;
    GlobalFree(memory);
    return false;
}

// The clipboard takes the UTF-16 units as they are. True when it holds them.
bool copy_units(const std::u16string& text) {
    // EmptyClipboard makes the opening window the owner, and Windows lets
    // SetClipboardData fail for a clipboard opened without one: a
    // message-only window of our own owns it for this one copy.
    HWND owner = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                 GetModuleHandleW(nullptr), nullptr);
    if (owner == nullptr) {
        log_diagnostic("no window to own the clipboard (error " + format_unsigned(GetLastError()) +
                       ") - nothing copied");
        return false;
    }
    bool placed = false;
    if (open_clipboard(owner)) {
        EmptyClipboard();
        placed = place_text(text);
        CloseClipboard();
        if (!placed)
            log_diagnostic("the clipboard refused the text - nothing copied");
    } else {
        log_diagnostic("the clipboard stayed held by another program - nothing copied");
    }
    DestroyWindow(owner);
    return placed;
}

}  // namespace

bool copy_to_clipboard(const std::string& text) {
    return copy_units(utf8_to_wide(text));
}

bool open_in_browser(const std::string& url) {
    const std::u16string page = utf8_to_wide(url);
    auto result = reinterpret_cast<INT_PTR>(
        ShellExecuteW(nullptr, L"open", wide(page), nullptr, nullptr, SW_SHOWNORMAL));
    if (result > 32)
        return true;
    log_diagnostic("ShellExecuteW could not open the page (" + format_signed(result) + ")");
    return false;
}

RevealOutcome reveal_archive(const std::u16string& archive_path) {
    RevealOutcome done;
    done.shown = ShownIn::explorer;
    // The clipboard first, so the path is there before Explorer takes focus.
    done.copied = copy_units(archive_path);
    // Explorer's answer says nothing of whether the file was found and
    // selected, so it is not examined.
    std::u16string parameters = u"/select,\"" + archive_path + u"\"";
    ShellExecuteW(nullptr, L"open", L"explorer.exe", wide(parameters), nullptr, SW_SHOWNORMAL);
    return done;
}
