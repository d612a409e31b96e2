// Runs the body of the process so that nothing escapes it unreported: an
// exception or a fatal fault ends in the crash report and exit code 2.
#pragma once
#include <cstdint>

// Structured exception code that GCC's runtime raises for a C++ throw; used
// for a C++ exception that reaches the guard.
inline constexpr std::uint32_t cxx_exception_code = 0x20474343;

int run_guarded(int (*body)());
