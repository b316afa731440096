#include "run/Repository.h"

#include "run/UDM.h"
#include "text/VersionStamp.h"

#include <algorithm>
#include <exception>
#include <limits>
#include <string_view>
#include <utility>

using namespace repository_sql;

namespace {

constexpr std::int32_t kHighestNumber = std::numeric_limits<std::int32_t>::max();

// The server pads the shorter of two texts with blanks before comparing.
std::string_view withoutTrailingBlanks(std::string_view text) {
    const std::size_t end = text.find_last_not_of(' ');
    return end == std::string_view::npos ? std::string_view() : text.substr(0, end + 1);
}

} // namespace

std::string repository_sql::whyKeyCannotBeLookedUp(const std::string& key) {
    if (key.size() <= kLongestKey) {
        return {};
    }
    return "the repository key is " + std::to_string(key.size()) +
           " bytes long; a key has at most " + std::to_string(kLongestKey);
}

void StoredHeaders::add(const std::string& storedKey, Header header) {
    Entry& entry = byKey_[std::string(withoutTrailingBlanks(storedKey))];
    entry.header = std::move(header);
    ++entry.matches;
}

void StoredHeaders::wrote(const std::string& key, Header header) {
    // Keys stored more than once stay undecided here.
    Entry& entry = byKey_[std::string(withoutTrailingBlanks(key))];
    entry.header = std::move(header);
    entry.matches = std::max(entry.matches, 1);
}

std::optional<StoredHeaders::Header> StoredHeaders::find(const std::string& key) const {
    const auto found = byKey_.find(std::string(withoutTrailingBlanks(key)));
    if (found == byKey_.end() || found->second.matches != 1) {
        return std::nullopt;
    }
    return found->second.header;
}

void Repository::lookUpHeader(const std::string& key) {
    auto& rows = dm_.cdsDados;
    rows.close();
    rows.setCommandText(kHeaderLookUp, {key, key});
    rows.open();
}

StoredHeaders Repository::readStoredHeaders(const std::string& repositoryFolder) {
    auto& rows = dm_.cds;
    rows.close();
    rows.setCommandText(kStoredHeaders, {repositoryFolder});
    rows.open();
    StoredHeaders headers;
    if (!rows.eof()) {
        contentIndexed_ = rows.field(3).asInteger() > 0;
        numbersUnique_ = rows.field(4).asInteger() > 0;
    }
    for (; !rows.eof(); rows.next()) {
        if (rows.field(1).isNull()) {
            continue;
        }
        headers.add(
            rows.field(1).asString(),
            {rows.field(0).asInteger(), text::formatVersionStamp(rows.field(2).asDateTime())});
    }
    rows.close();
    return headers;
}

std::int32_t Repository::largestIdentifier() {
    auto& rows = dm_.cds;
    rows.close();
    rows.setCommandText(kLargestIdentifier);
    rows.open();
    const std::int32_t largest = rows.field(0).asInteger();
    rows.close();
    return largest;
}

void Repository::openRows(const std::string& sql, std::vector<db::Value> params) {
    auto& rows = dm_.cdsDados;
    rows.close();
    rows.setCommandText(sql, std::move(params));
    rows.open();
}

void Repository::openContentRows(std::string_view clause, std::vector<db::Value> params) {
    openRows(std::string(numbersUnique_ ? kContentRows : kContentRowsWithKeys).append(clause),
             std::move(params));
}

void Repository::openContent(std::int32_t fileId) {
    openRows(kContent, {fileId});
}

std::int32_t Repository::openFirstWindow(std::int32_t fileId) {
    if (contentIndexed_ == false) {
        // One more row than a window tells a file that does not fit one.
        const std::int32_t window = contentWindow_.value_or(kUnindexedContentWindow);
        openContentRows(kContentUnordered, {fileId, std::int64_t{window} + 1});
        if (dm_.cdsDados.recordCount() <= window && dm_.cdsDados.sortByInteger("SEQUENCIA")) {
            return 0;
        }
    }
    const std::int32_t indexed = contentWindow_.value_or(kDefaultContentWindow);
    const std::int32_t unindexed = contentWindow_.value_or(kUnindexedContentWindow);
    openContentRows(kContentFirstWindow, {fileId, indexed, unindexed});
    const std::int32_t held = dm_.cdsDados.recordCount();
    return held == indexed || held == unindexed ? held : 0;
}

std::int32_t Repository::windowAfter(std::int32_t held) const {
    // More rows than the indexed window holds tell that the server chose the
    // larger one.
    return contentWindow_.value_or(held > kDefaultContentWindow || contentIndexed_ == false
                                       ? kUnindexedContentWindow
                                       : kDefaultContentWindow);
}

void Repository::setContentWindow(std::int32_t rows) {
    contentWindow_ = std::max<std::int32_t>(rows, 1);
}

bool Repository::numberedForWindows(std::int32_t fileId) {
    if (numbersUnique_ && contentIndexed_) {
        if (!contentWindow_) {
            contentWindow_ = *contentIndexed_ ? kDefaultContentWindow : kUnindexedContentWindow;
        }
        // Nulls and the lowest numbers come first.
        const db::Field& first = dm_.cdsDados.fieldByName("SEQUENCIA");
        return !first.isNull() && first.asInteger() >= 1;
    }
    auto& rows = dm_.cds;
    rows.close();
    rows.setCommandText(kContentNumbering, {fileId});
    rows.open();
    const bool numbered =
        rows.field(0).asInteger() == rows.field(1).asInteger() && rows.field(2).asInteger() >= 1;
    if (!contentWindow_) {
        contentWindow_ =
            rows.field(3).asInteger() > 0 ? kDefaultContentWindow : kUnindexedContentWindow;
    }
    rows.close();
    return numbered;
}

bool Repository::heldRowsNumberedForWindows() {
    auto& rows = dm_.cdsDados;
    bool numbered = true;
    std::int32_t previous = 0;
    for (; !rows.eof() && numbered; rows.next()) {
        const std::int32_t sequence = rows.fieldByName("SEQUENCIA").asInteger();
        numbered = !rows.fieldByName("SEQUENCIA").isNull() && sequence > previous;
        previous = sequence;
    }
    rows.first();
    return numbered;
}

bool Repository::rewriteContent(std::int32_t fileId,
                                const std::function<bool(std::string&)>& nextLine,
                                const std::function<void(const std::string&)>& refused,
                                const std::function<bool()>& windowDone) {
    auto& rows = dm_.cdsDados;
    // A full window may have more rows after it. Rows numbered otherwise than
    // this program numbers them are all read at once.
    const std::int32_t full = openFirstWindow(fileId);
    const std::int32_t held = rows.recordCount();
    bool more = full > 0;
    if (more ? !numberedForWindows(fileId) : !heldRowsNumberedForWindows()) {
        openContent(fileId);
        more = false;
    }
    const std::int32_t window = more ? contentWindow_.value_or(full) : windowAfter(held);

    std::int32_t sequence = 0;
    // The stored number, as fetched, of the last row that took a line, and
    // that row's position in its window.
    std::int32_t lastStored = 0;
    int lastWritten = 0;
    std::string line;
    for (;;) {
        // A window whose stored rows all took lines, or that has as many rows
        // as a window holds, is done; the next one holds the following stored
        // rows, or none when no more are stored.
        if (rows.eof() && (more || rows.recordCount() >= window)) {
            if (!windowDone()) {
                return false;
            }
            // Past the stored rows, only appended rows follow: nothing more
            // is read.
            if (more) {
                openContentRows(kContentNextWindow, {fileId, lastStored, window});
                more = rows.recordCount() == window;
            } else {
                rows.forgetRows();
            }
            lastWritten = 0;
            continue;
        }
        if (!nextLine(line)) {
            break;
        }
        ++sequence;
        if (rows.eof()) {
            rows.append();
            rows.fieldByName("ID").setInteger(fileId);
        } else {
            lastStored = rows.fieldByName("SEQUENCIA").asInteger();
            rows.edit();
        }
        rows.fieldByName("SEQUENCIA").setInteger(sequence);
        rows.fieldByName("DADOS").setString(line);
        try {
            rows.post();
        } catch (const std::exception& error) {
            refused(error.what());
            throw;
        }
        lastWritten = rows.recNo();
        rows.next();
    }

    if (more) {
        if (!windowDone()) {
            return false;
        }
        return cutRowsAfter(fileId, lastStored, window, windowDone);
    }
    // Every stored row is in this window: the rows past the last line are
    // cut from the end backwards.
    rows.last();
    while (!rows.bof() && rows.recNo() != lastWritten) {
        rows.remove();
    }
    return true;
}

std::int32_t Repository::firstDifferingLine(std::int32_t fileId,
                                            const std::function<bool(std::string&)>& nextLine) {
    auto& rows = dm_.cdsDados;
    bool more = openFirstWindow(fileId) > 0;
    if (more && !numberedForWindows(fileId)) {
        openContent(fileId);
        more = false;
    }
    const std::int32_t window = contentWindow_.value_or(kDefaultContentWindow);
    // The rewrite numbers the lines 1, 2, ...: the k-th stored row must carry
    // number k, so the next window starts right after the last row compared.
    std::int32_t sequence = 0;
    std::string line;
    for (;;) {
        if (rows.eof()) {
            if (!more) {
                break;
            }
            openContentRows(kContentNextWindow, {fileId, sequence, window});
            more = rows.recordCount() == window;
            if (rows.eof()) {
                break;
            }
        }
        ++sequence;
        if (!nextLine(line) || rows.fieldByName("SEQUENCIA").asInteger() != sequence ||
            !rows.fieldByName("DADOS").holdsString(line)) {
            rows.close();
            return sequence;
        }
        rows.next();
    }
    rows.close();
    return nextLine(line) ? sequence + 1 : 0;
}

bool Repository::cutRowsAfter(std::int32_t fileId, std::int32_t after, std::int32_t window,
                              const std::function<bool()>& windowDone) {
    // The tail's windows end at every window-th number above `after`; they
    // are cut from the highest down, so that the rows go from the end
    // backwards without the server sorting the tail once per window.
    std::vector<std::int32_t> ends;
    {
        auto& rows = dm_.cds;
        rows.close();
        rows.setCommandText(kContentWindowEnds, {fileId, after, window});
        rows.open();
        for (; !rows.eof(); rows.next()) {
            ends.push_back(rows.field(0).asInteger());
        }
        rows.close();
    }
    auto& rows = dm_.cdsDados;
    for (std::size_t k = ends.size() + 1; k-- > 0;) {
        const std::int32_t above = k == 0 ? after : ends[k - 1];
        const std::int32_t upTo = k == ends.size() ? kHighestNumber : ends[k];
        openContentRows(kContentRange, {fileId, above, upTo});
        rows.last();
        while (!rows.bof()) {
            rows.remove();
        }
        if (k > 0 && !windowDone()) {
            return false;
        }
    }
    return true;
}
