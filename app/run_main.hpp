// Command line, dispatch and the exit code of the process.
#pragma once

int run_main();
// The same with the Shift test replaced, so the Shift branch can be tested.
int run_main_with_shift_test(bool (*shift_held)());

// The interactive run started by KiCad.
int run_interactive();
