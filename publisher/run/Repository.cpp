#include "run/Repository.h"

#include "run/UDM.h"
#include "text/VersionStamp.h"

#include <exception>
#include <string_view>
#include <utility>

using namespace repository_sql;

namespace {

// The server pads the shorter of two texts with blanks before comparing.
std::string_view withoutTrailingBlanks(std::string_view text) {
    const std::size_t end = text.find_last_not_of(' ');
    return end == std::string_view::npos ? std::string_view() : text.substr(0, end + 1);
}

} // namespace

void StoredHeaders::add(const std::string& storedKey, Header header) {
    Entry& entry = byKey_[std::string(withoutTrailingBlanks(storedKey))];
    entry.header = std::move(header);
    ++entry.matches;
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

StoredHeaders Repository::readStoredHeaders(const std::string& folderKey) {
    auto& rows = dm_.cds;
    rows.close();
    rows.setCommandText(kStoredHeaders, {folderKey});
    rows.open();
    StoredHeaders headers;
    for (; !rows.eof(); rows.next()) {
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

void Repository::openContent(std::int32_t fileId) {
    auto& rows = dm_.cdsDados;
    rows.close();
    rows.setCommandText(kContent, {fileId});
    rows.open();
}

void Repository::rewriteContent(std::int32_t fileId,
                                const std::function<bool(std::string&)>& nextLine,
                                const std::function<void(const std::string&)>& refused) {
    auto& rows = dm_.cdsDados;
    std::int32_t sequence = 0;
    int lastWritten = 0;
    std::string line;
    while (nextLine(line)) {
        ++sequence;
        if (rows.eof()) {
            rows.append();
            rows.fieldByName("ID").setInteger(fileId);
        } else {
            rows.edit();
        }
        rows.fieldByName("SEQUENCIA").setInteger(sequence);
        rows.fieldByName("DADOS").setString(line);
        try {
            rows.post();
        } catch (const std::exception& error) {
            refused(error.what());
            break;
        }
        lastWritten = rows.recNo();
        rows.next();
    }

    // Posts a row still in editing; a refused one is refused again here.
    rows.last();
    while (!rows.bof() && rows.recNo() != lastWritten) {
        rows.remove();
    }
}
