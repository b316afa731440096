#pragma once

#include "db/CallWatch.h"
#include "db/Column.h"
#include "db/Firebird.h"
#include "db/Message.h"
#include "db/ResultSet.h"
#include "db/Value.h"

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace db {

// A statement prepared once and kept for reuse, with its message buffers.
struct Prepared {
    fb::Ref<Firebird::IStatement> statement;
    unsigned type = 0;
    fb::Ref<Firebird::IMessageMetadata> input;
    std::vector<fb::Item> inputItems;
    fb::Ref<Firebird::IMessageMetadata> output;
    std::vector<fb::Item> outputItems;
    // The output with text BLOBs described as long VARCHARs, so that the
    // server delivers them inside the row; empty when there are none.
    fb::Ref<Firebird::IMessageMetadata> inlineOutput;
    std::vector<fb::Item> inlineItems;
    // The output with long texts described as short VARCHARs: the client
    // library asks for rows in batches sized by the described row, so short
    // rows come in far fewer round trips. Empty when no text is long; given
    // up for the statement once a text did not fit.
    fb::Ref<Firebird::IMessageMetadata> narrowOutput;
    std::vector<fb::Item> narrowItems;
    std::vector<std::size_t> narrowed;
    bool narrowFailed = false;
    std::vector<Column> columns;
    std::vector<unsigned char> inputBuffer;
    std::vector<unsigned char> outputBuffer;
    // Input described anew for values that do not fit the described types;
    // reused while the next values need the same description.
    std::vector<fb::Item> customShape;
    fb::Ref<Firebird::IMessageMetadata> customInput;
    std::vector<fb::Item> customItems;
};

// The statements prepared on one attachment, kept by their text until it
// ends, and how each one runs: its values bound to its input, described
// anew for values that do not fit, and its rows read in the shape that
// brings them in the fewest round trips. The library's exceptions pass
// through, for the session's guard.
class StatementCache {
public:
    StatementCache(Firebird::IAttachment* attachment, unsigned dialect)
        : attachment_(attachment), dialect_(dialect) {}
    StatementCache(const StatementCache&) = delete;
    StatementCache& operator=(const StatementCache&) = delete;
    // Frees the statements, ignoring failures.
    ~StatementCache();

    std::size_t size() const { return statements_.size(); }

    // Every row of a query; a read that fails is tried in the next shape
    // unless `watch` cancelled it or the attachment is gone.
    ResultSet fetch(Firebird::ITransaction* transaction, const std::string& sql,
                    const std::vector<Value>& params, const CallWatch& watch);
    // The rows affected, or 0 without asking when `countRows` is false.
    std::int64_t execute(Firebird::ITransaction* transaction, const std::string& sql,
                         const std::vector<Value>& params, bool countRows);
    // The one row of values that the statement returns. One whose row is
    // known to be `integers` INTEGERs (0: not known) runs from its text the
    // first time, in one round trip instead of a prepare and an execution,
    // its values described in their own types (texts as long as they are, in
    // the attachment's character set) for the server to convert; it is
    // prepared for reuse when it comes again: a text sent once costs one
    // round trip less, and one sent more often no more than before.
    std::vector<Value> call(Firebird::ITransaction* transaction, const std::string& sql,
                            const std::vector<Value>& params, unsigned integers = 0);
    // The columns of a query, without running it: no round trip once prepared.
    std::vector<Column> columns(Firebird::ITransaction* transaction, const std::string& sql);

private:
    Prepared& prepare(const std::string& sql, Firebird::ITransaction* transaction);
    Firebird::IMessageMetadata* bind(Prepared& prepared, const std::vector<Value>& params,
                                     Firebird::ITransaction* transaction);
    void fetchRows(Prepared& prepared, Firebird::IMessageMetadata* input,
                   Firebird::IMessageMetadata* output, const std::vector<fb::Item>& items,
                   Firebird::ITransaction* transaction, ResultSet& result);
    std::vector<Value> callFromText(Firebird::ITransaction* transaction, const std::string& sql,
                                    const std::vector<Value>& params, unsigned integers);

    Firebird::IAttachment* attachment_;
    unsigned dialect_;
    std::unordered_map<std::string, std::unique_ptr<Prepared>> statements_;
    // The texts run once from their text, prepared when they come again.
    std::unordered_set<std::string> ranFromText_;
};

} // namespace db
