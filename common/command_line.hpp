// The process command line as arguments, program name first.
#pragma once
#include <string>
#include <vector>

// Windows: CommandLineToArgvW over GetCommandLineW. Linux: the argv handed to
// remember_command_line. False when the split fails.
bool command_line_args(std::vector<std::u16string>& args);

// Linux entry point only: keeps argv for command_line_args.
void remember_command_line(int argc, char** argv);
