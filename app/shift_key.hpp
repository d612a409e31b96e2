#pragma once

// True when Shift is held down right now (never on Linux, which cannot see
// the keyboard of a program started without a window).
bool shift_key_held();
