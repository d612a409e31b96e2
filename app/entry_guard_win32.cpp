#include <windows.h>

#include "app/entry_guard.hpp"
#include "app/result_report.hpp"

namespace {

// MinGW has no __try/__except: faults reach the unhandled-exception filter,
// and the process ends from there.
LONG WINAPI report_fault(EXCEPTION_POINTERS* info) {
    crash_report(static_cast<std::uint32_t>(info->ExceptionRecord->ExceptionCode));
    ExitProcess(2);
}

}  // namespace

int run_guarded(int (*body)()) {
    SetUnhandledExceptionFilter(report_fault);
    try {
        return body();
    } catch (...) {
        // Without this catch the runtime would call std::terminate before the
        // filter ever sees the exception.
        crash_report(cxx_exception_code);
        return 2;
    }
}
