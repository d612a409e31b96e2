// Starting helper programs on Linux (xdg-open, xclip, wl-copy): always from an
// argument vector, never through a shell, and detached, so lumo neither waits
// for them nor leaves them holding its own output open. Linux only.
#pragma once
#include <string>
#include <vector>

// True when PATH holds an executable file of this name.
bool on_path(const std::string& program);

// Starts `args` as a grandchild that init adopts. Its standard input is
// `input` through a pipe (or /dev/null when null); its output goes to
// /dev/null. With `settle_ms`, the helper is watched that long: false when it
// could not be started or ended with a failure in that time, and with
// `must_end` also when it was still running then (it is left to run).
// Without, false only when it could not be forked.
bool launch_detached(const std::vector<std::string>& args, const std::string* input,
                     int settle_ms = 0, bool must_end = false);

// xdg-open on one page, file or folder, watched for `settle_ms` as above; a
// missing or failing xdg-open is logged and gives false.
bool xdg_open(const std::string& target, int settle_ms = 0);
