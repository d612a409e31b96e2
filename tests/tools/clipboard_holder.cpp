// Another program holding the clipboard open, as clipboard managers and
// remote-desktop tools do for a moment:
//   clipboard_holder READY TRIGGER HOLD_MS
// opens the clipboard, creates the file READY, waits until the file TRIGGER
// exists, holds the clipboard HOLD_MS more and closes it. Exit code 1 when
// the clipboard could not be opened or TRIGGER never came.
#include <windows.h>

#include <shellapi.h>

#include <string>

namespace {

bool exists(const wchar_t* path) {
    return GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES;
}

}  // namespace

int main() {
    int count = 0;
    wchar_t** args = CommandLineToArgvW(GetCommandLineW(), &count);
    if (args == nullptr || count != 4)
        return 2;
    const DWORD hold_ms = static_cast<DWORD>(std::stoul(args[3]));

    bool held = false;
    for (int i = 0; i < 1000 && !held; ++i) {
        held = OpenClipboard(nullptr) != FALSE;
        if (!held)
            Sleep(10);
    }
    if (!held)
        return 1;
    HANDLE ready = CreateFileW(args[1], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
    CloseHandle(ready);
    int waited_ms = 0;
    while (!exists(args[2]) && waited_ms < 120000) {
        Sleep(5);
        waited_ms += 5;
    }
    Sleep(hold_ms);
    CloseClipboard();
    return exists(args[2]) ? 0 : 1;
}
