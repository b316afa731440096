#pragma once

#include "run/ContentTableFacts.h"

#include <cstdint>
#include <functional>
#include <string>

class TDM;

namespace repository_sql {
// Every content row of a file, by line number, its identifier bound; also
// sent by the benchmarks' plain loops, which do the run's work without the
// row sets.
extern const char kContent[];
} // namespace repository_sql

// A file's content rows in cdsDados a window at a time: rewritten to the
// file's lines, or compared with them. Both read the windows alike, by line
// number, so that the comparison finds what the rewrite would change.
class ContentWindows {
public:
    // Content rows held in cdsDados at once where an index leads with the
    // file's identifier; a file with more is read, compared and written a
    // window at a time.
    static constexpr std::int32_t kDefaultWindow = 4096;
    // The window where no index leads with the file's identifier: every read
    // of a window then searches the whole table and sorts what it finds, so a
    // file is read in far fewer, larger windows. There a file that fits one
    // window is read at once, as the server finds its rows, and sorted here.
    static constexpr std::int32_t kUnindexedWindow = 8 * kDefaultWindow;

    // `window` rows at once whatever the indexes; 0 takes the window the
    // facts call for.
    ContentWindows(TDM& dm, ContentTableFacts facts, std::int32_t window = 0);

    // Opens cdsDados on every content row of file `fileId`, by line number.
    static void openAll(TDM& dm, std::int32_t fileId);

    // Overwrites, extends or cuts the content rows of file `fileId` to the
    // lines that `nextLine` gives (false when there are no more), on cdsDados,
    // a window of rows at a time: the changes of every window but the last
    // are handed to `windowDone`, which applies them (or counts them); false
    // from it stops the rewrite and returns false. The last window's changes
    // stay pending in cdsDados. The row operations and their order are those
    // of one pass over every row: updates by line number, then inserts, or
    // deletes from the last row backwards. A refused line ends the rewrite:
    // `refused` hears why, then the refusal is thrown. `noneStored`: the file
    // is known to have no content rows, which are then not read.
    bool rewriteContent(std::int32_t fileId, const std::function<bool(std::string&)>& nextLine,
                        const std::function<void(const std::string&)>& refused,
                        const std::function<bool()>& windowDone, bool noneStored = false);

    // Compares the content rows of file `fileId` with the lines that
    // `nextLine` gives, a window of rows at a time as the rewrite reads them,
    // and returns the number of the first content line whose row is not what
    // the rewrite would leave there (a row past the last line counts as the
    // line after it); 0 when every row is. Changes nothing.
    std::int32_t firstDifferingLine(std::int32_t fileId,
                                    const std::function<bool(std::string&)>& nextLine);

private:
    TDM& dm_;
    ContentTableFacts facts_;
    std::int32_t window_;
};
