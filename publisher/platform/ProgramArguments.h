#pragma once

#include <string>
#include <vector>

namespace platform {

// The program's command line as 8-bit arguments: on Windows the raw command
// line split by text::splitCommandLine, elsewhere argv as given. Element 0 is
// the full path of the running program.
std::vector<std::string> programArguments(int argc, char** argv);

// The folder of the program path in element 0 of `args`, up to and including
// its last separator; empty text when it has none.
std::string programFolder(const std::vector<std::string>& args);

// The arguments with element 0 replaced by the running program's full path
// (kept when the system cannot tell it).
std::vector<std::string> withRunningProgram(std::vector<std::string> args, std::string program);

// The running program's full path, in the system's 8-bit code page on
// Windows; empty text where the system cannot tell it.
std::string runningProgramPath();

} // namespace platform
