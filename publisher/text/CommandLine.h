#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace text {

// Splits a raw command line into its arguments; element 0 is the program.
// Arguments are separated by runs of bytes with codes 1 to 32; a byte 0 ends
// the command line. A stretch in double quotes may hold separators, and the
// quotes are not part of the argument. An argument written as an empty pair
// of quotes is an empty argument in its own position: dropping it would move
// every later argument down one place, the password into the user name.
std::vector<std::string> splitCommandLine(std::string_view raw);

// Argument i of a split command line, or empty text beyond the last one.
std::string argumentAt(const std::vector<std::string>& args, std::size_t i);

// How a path names its folder: Windows ends a folder at '\' or at a drive's
// ':', POSIX at '/'.
enum class PathStyle { Windows, Posix };

// The folder of a program path, up to and including its last separator;
// empty text when the path has none.
std::string programFolder(std::string_view programPath, PathStyle style);

// A folder written as programFolder() gives one: ending in a separator,
// which is added unless the folder ends in one already.
std::string asProgramFolder(std::string_view folder, PathStyle style);

} // namespace text
