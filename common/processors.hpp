// How many processors this process may run on.
#pragma once

// The processors in the process's affinity mask (so `taskset` or Windows'
// `start /affinity` count), at least 1.
unsigned usable_processors();
