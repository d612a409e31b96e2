#pragma once

// True when Shift is held down right now. On Linux only a graphical session
// can tell (X11); without one Shift is never seen as held.
bool shift_key_held();
