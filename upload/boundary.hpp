// The multipart boundary of one upload.
#pragma once
#include <cstdint>
#include <string>

// "----lumo" + process id + low 32 bits of the high-resolution counter, each
// as eight upper-case hex digits: 24 characters, fresh for every upload.
std::string make_boundary();

// The boundary text for a given process id and counter value.
std::string format_boundary(std::uint32_t process_id, std::uint32_t counter);

// OS edge (boundary_win32.cpp / boundary_posix.cpp).
std::uint32_t high_resolution_counter_low();
