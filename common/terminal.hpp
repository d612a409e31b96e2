// Standard input as a terminal the Linux program asks its questions on
// (Windows asks in windows instead).
#pragma once
#include <string>

// One line from standard input without its line feed (and a carriage return
// before it). False at the end of input.
bool read_input_line(std::string& line);
