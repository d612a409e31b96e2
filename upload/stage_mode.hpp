#pragma once

// `--stage <path_to_zip>`: uploads the archive without dialog or browser and
// logs the outcome; 0 when the upload succeeded, 1 otherwise.
int run_stage_mode();
