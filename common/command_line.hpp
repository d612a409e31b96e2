// The process command line as arguments, program name first.
#pragma once
#include <string>
#include <vector>

// The arguments as UTF-8. Windows: CommandLineToArgvW over GetCommandLineW.
// Linux: the argv handed to remember_command_line, an ill-formed byte
// sequence read as U+FFFD (as it reads in every path the file helpers take).
// False when the split fails.
bool command_line_args(std::vector<std::string>& args);

// Linux entry point only: keeps argv for command_line_args.
void remember_command_line(int argc, char** argv);
