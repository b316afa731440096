#pragma once

#include "OutputFormat.h"

#include <string>

class TDM;

// paldrin-cli --verify: compares every listed file with the repository and
// prints one line per entry on standard output ("ENTRY: same", "ENTRY:
// differs: ...", "ENTRY: missing", "ENTRY: skipped, REASON"), the messages and
// a summary on standard error; quiet, only the entries that differ, are
// missing or are refused, and no summary. Returns the exit status: 0 every
// entry the same or skipped, 1 anything else (or a failure), 2 no connection
// for a reason that trying again will not mend or no list file, 75 no
// connection for one that it may mend or a lost connection, 130 and 143
// stopped by Ctrl-C or SIGTERM. In the JSON format each entry is an object,
// and a summary object comes last.
int verifyList(TDM& dm, const std::string& server, const std::string& databasePath,
               const std::string& programFolder, const std::string& listFile,
               const std::string& repositoryFolder, OutputFormat format, bool quiet);
