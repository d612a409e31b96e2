// Holds a file open for reading without delete sharing, as Explorer's
// preview or a virus scanner may: the file can then be neither replaced nor
// deleted. Waits up to 20 s for a file named PATH.<anything>.tmp to appear
// (a writer about to replace PATH), then keeps holding for MILLISECONDS and
// closes. READY is created once PATH is held. Exits 0 when it saw the
// writer's file, 3 when it did not.
//   file_holder PATH MILLISECONDS READY
#include <windows.h>

#include <string>

int wmain(int argc, wchar_t** argv) {
    if (argc != 4)
        return 120;
    const std::wstring path = argv[1];
    HANDLE held = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (held == INVALID_HANDLE_VALUE)
        return 121;
    HANDLE ready = CreateFileW(argv[3], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
    if (ready == INVALID_HANDLE_VALUE)
        return 122;
    CloseHandle(ready);
    const std::wstring pattern = path + L".*.tmp";
    const ULONGLONG started = GetTickCount64();
    bool seen = false;
    while (!seen && GetTickCount64() - started < 20000) {
        WIN32_FIND_DATAW data;
        HANDLE find = FindFirstFileW(pattern.c_str(), &data);
        seen = find != INVALID_HANDLE_VALUE;
        if (seen)
            FindClose(find);
        else
            Sleep(2);
    }
    Sleep(static_cast<DWORD>(_wtoi(argv[2])));
    CloseHandle(held);
    return seen ? 0 : 3;
}
