#pragma once

// What grows with the repository rather than with the file: new files into
// a header table that already holds many rows, and a list of many new
// entries.

#include "BenchFixture.h"

#include <string>

namespace benchrun {

// 1,000 new files into an empty repository and into one holding 500,000
// header rows under another folder: both times and their ratio.
void newFilesIntoStoredHeaders(const Workspace& workspace, const std::string& mode);

// A list of 100,000 new entries into an empty repository: the whole time
// and the files per second over its first and its last 1,000 entries.
void longList(const Workspace& workspace, const std::string& mode);

} // namespace benchrun
