#include "app/run_main.hpp"

#include <string>
#include <vector>

#include "app/result_report.hpp"
#include "app/shift_key.hpp"
#include "collect/collect_mode.hpp"
#include "common/command_line.hpp"
#include "common/run_log.hpp"
#include "settings/settings_mode.hpp"
#include "upload/stage_mode.hpp"

namespace {

int run_mode(bool (*shift_held)()) {
    std::vector<std::string> args;
    std::string mode;
    if (command_line_args(args) && args.size() >= 2)
        mode = args[1];
    for (size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "--verbose")
            verbose = true;
    }
    // The test modes show no box: --verbose puts the diagnostics into their
    // one entry instead.
    want_diagnostics(verbose);
    if (mode == "--collect")
        return run_collect_mode();
    if (mode == "--stage")
        return run_stage_mode();
    if (mode == "--settings")
        return run_settings_mode();
    if (shift_held()) {
        log_line("shift held at launch - opening settings");
        return run_settings_mode();
    }
    return run_interactive();
}

}  // namespace

int run_main() {
    return run_main_with_shift_test(shift_key_held);
}

int run_main_with_shift_test(bool (*shift_held)()) {
    const int code = run_mode(shift_held);
    // How the run went in detail, after its outcome, for --verbose only (what
    // a test mode kept is in its entry already).
    end_diagnostics(verbose);
    return code;
}
