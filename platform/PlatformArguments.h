#pragma once
// The command-line arguments of a program, as UTF-8.
#include <string>
#include <vector>

namespace plat {

// argv as UTF-8 strings, program name first. On Windows they are read from the
// wide command line, so names outside the ANSI code page arrive whole.
std::vector<std::string> commandLineArguments(int argc, char** argv);

} // namespace plat
