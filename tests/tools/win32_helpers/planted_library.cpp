// A library that must never be loaded: copied as nng.dll or zlib1.dll into a
// folder that the library search has to leave alone, it marks its loading
// with a file planted_library_loaded.txt in the current folder and ends the
// process with exit code 77 before the program can use it. Nothing but
// kernel32 is called while the loader lock is held.
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        HANDLE mark = CreateFileW(L"planted_library_loaded.txt", GENERIC_WRITE, 0, nullptr,
                                  CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (mark != INVALID_HANDLE_VALUE)
            CloseHandle(mark);
        ExitProcess(77);
    }
    return TRUE;
}
