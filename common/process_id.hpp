// The id of the running process, which keeps two instances apart in the
// names of temporary files and in upload boundaries.
#pragma once
#include <cstdint>

std::uint32_t current_process_id();
