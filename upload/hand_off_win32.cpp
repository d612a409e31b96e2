#include <windows.h>

#include <shellapi.h>

#include <cstring>

#include "upload/hand_off.hpp"

namespace {

const wchar_t* wide(const std::u16string& text) {
    return reinterpret_cast<const wchar_t*>(text.c_str());
}

// CF_UNICODETEXT owned by the clipboard; nothing placed when any step fails.
void copy_to_clipboard(const std::u16string& text) {
    if (!OpenClipboard(nullptr))
        return;
    EmptyClipboard();
    SIZE_T bytes = (text.size() + 1) * sizeof(char16_t);
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes);
    if (memory != nullptr) {
        void* target = GlobalLock(memory);
        if (target == nullptr) {
            GlobalFree(memory);
        } else {
            std::memcpy(target, text.c_str(), bytes);
            GlobalUnlock(memory);
            // On success the clipboard owns the memory; otherwise it is ours.
            if (SetClipboardData(CF_UNICODETEXT, memory) == nullptr)
                GlobalFree(memory);
        }
    }
    CloseClipboard();
}

}  // namespace

void open_in_browser(const std::u16string& url) {
    ShellExecuteW(nullptr, L"open", wide(url), nullptr, nullptr, SW_SHOWNORMAL);
}

void reveal_archive(const std::u16string& archive_path) {
    // The clipboard first, so the path is there before Explorer takes focus.
    copy_to_clipboard(archive_path);
    std::u16string parameters = u"/select,\"" + archive_path + u"\"";
    ShellExecuteW(nullptr, L"open", L"explorer.exe", wide(parameters), nullptr, SW_SHOWNORMAL);
}
