// Starts a program as KiCad starts its plugins and waits for it: the child
// inherits the environment (with any NAME=VALUE given before "--" set first,
// an empty value removing the name) and the current folder, and its exit code
// becomes this program's. Copied as kicad.exe it is a KiCad stand-in for the
// library search; under another name it is a launcher that is not KiCad.
//   start_child [NAME=VALUE ...] -- PROGRAM [ARGUMENT ...]
#include <windows.h>

#include <string>

namespace {

// One argument as CommandLineToArgvW reads it back.
std::wstring quoted(const std::wstring& argument) {
    if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring::npos)
        return argument;
    std::wstring out = L"\"";
    std::size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, L'\\');
    return out + L"\"";
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    int i = 1;
    for (; i < argc && std::wstring(argv[i]) != L"--"; ++i) {
        const std::wstring setting = argv[i];
        const std::size_t equals = setting.find(L'=');
        if (equals == std::wstring::npos || equals == 0)
            return 120;
        const std::wstring value = setting.substr(equals + 1);
        SetEnvironmentVariableW(setting.substr(0, equals).c_str(),
                                value.empty() ? nullptr : value.c_str());
    }
    if (i + 1 >= argc)
        return 121;
    std::wstring line;
    for (int j = i + 1; j < argc; ++j)
        line += (line.empty() ? L"" : L" ") + quoted(argv[j]);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(argv[i + 1], line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process)) {
        return 122;
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 123;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return static_cast<int>(code);
}
