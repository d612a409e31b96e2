/*
 * Keeps a copy of argv for later callers; until remember_command_line has run, command_line_args
 * returns false and leaves its output untouched.
 */
#include "common/command_line.hpp"
#include "common/text.hpp"

namespace {
std::vector<std::string> remembered;
bool have_args = false;
}  // namespace

bool command_line_args(std::vector<std::string>& args) {
    if (!have_args)
        return false;
    args.clear();
    for (const auto& arg : remembered)
        args.push_back(well_formed_utf8(arg));
    return true;
}

void remember_command_line(int argc, char** argv) {
    remembered.assign(argv, argv + argc);
    have_args = true;
}
