#pragma once

// The text rules of the publisher. All text is 8-bit bytes, never converted;
// character codes are compared as unsigned bytes.
//
// This header brings in the whole text layer: the rules below, the command
// line, the list file, the line reader and the version time stamp.

#include "text/Ascii.h"
#include "text/CommandLine.h"
#include "text/LineReader.h"
#include "text/ListFile.h"
#include "text/VersionStamp.h"

#include <string>
#include <string_view>

namespace text {

// Removes every byte with a code of 32 or less from both ends.
std::string trim(std::string_view s);

// Upper-cases the letters a to z only; every other byte stays as it is.
std::string upperAscii(std::string_view s);

// Field `index` (0-based) of `line`, fields being separated by `separator`.
// A separator text that is empty or longer than one byte never matches, so
// field 0 is then the whole line; a negative index gives empty text. The
// field is not trimmed.
std::string ExtraiCampo(std::string_view line, std::string_view separator, int index);

} // namespace text
