/*
 * The high bit of the key state says that Shift is down at the moment of the call.
 */
#include <windows.h>

#include "app/shift_key.hpp"

bool shift_key_held() {
    return (GetAsyncKeyState(VK_SHIFT) & 0x8000) != 0;
}
