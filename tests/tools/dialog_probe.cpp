// Shows the settings dialog with links given on the command line, so that a
// test can give it what the program never does (an empty link), and logs
// what the dialog returned: "probe saved: <e-mail>" or "probe cancelled".
// Arguments: cda URL, learn URL, optional e-mail to fill in.
#include <string>
#include <vector>

#include "common/command_line.hpp"
#include "common/run_log.hpp"
#include "settings/message_catalog.hpp"
#include "settings/settings_dialog.hpp"

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

int probe() {
    std::vector<std::string> args;
    command_line_args(args);
    args.resize(4);
    std::string email = args[3];
    MessageCatalog catalog = load_message_catalog("");
    if (show_settings_dialog(catalog, args[1], args[2], "probe", email)) {
        log_line("probe saved: " + email);
        return 0;
    }
    log_line("probe cancelled");
    return 1;
}

}  // namespace

#ifdef _WIN32
int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    return probe();
}
#else
int main(int argc, char** argv) {
    remember_command_line(argc, argv);
    return probe();
}
#endif
