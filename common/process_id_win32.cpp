/*
 * Gets the id straight from Windows, whose DWORD fits the result.
 */
#include <windows.h>

#include "common/process_id.hpp"

std::uint32_t current_process_id() {
    return GetCurrentProcessId();
}
