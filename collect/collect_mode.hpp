// --collect <project_dir> <root_sheet>: stages the archive of any project
// without KiCad and records the outcome in the run log.
#pragma once

// 0 when the archive was written, 1 otherwise (missing arguments included).
int run_collect_mode();
