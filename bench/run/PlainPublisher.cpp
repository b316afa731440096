/*
 * Publishes a folder's listed files into the database with hand-written client calls and times it,
 * and separately times a plain read of the stored content. For each file the first line gives name
 * and stamp, short read transactions find the stored header or a new identifier, and one write
 * transaction changes the header and the content rows together. Stored and new lines are compared
 * by position, so only the differences are written. The attachment, the prepared statements and
 * the line buffers are kept for the whole list, which makes the order of their declaration matter.
 */
#include "PlainPublisher.h"

#include "PlainClient.h"
#include "run/Repository.h"
#include "text/TextRules.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <sys/resource.h>

namespace fs = std::filesystem;

namespace benchrun {

namespace {

// The run's database work, file by file, on statements prepared once: header
// look-up and largest identifier in short read transactions, then one
// transaction per written file with the header change, the fetch of the
// stored rows and only the changed, added and surplus rows written.
class PlainPublisher {
public:
    explicit PlainPublisher(const Database& db)
        : attachment_(db.connection, db.user, db.password),
          lookup_(attachment_, repository_sql::kHeaderLookUp),
          maxId_(attachment_, repository_sql::kLargestIdentifier),
          insertHeader_(attachment_,
                        "insert into REPOSITORIO (ID, ARQUIVO, DATA_HORA) values (?, ?, ?)"),
          updateHeader_(attachment_, "update REPOSITORIO set DATA_HORA = ? where ID = ? and "
                                     "ARQUIVO = ? and DATA_HORA = ?"),
          content_(attachment_, repository_sql::kContent),
          updateRow_(attachment_,
                     "update REPOSITORIO_DADOS set DADOS = ? where ID = ? and SEQUENCIA = ?"),
          deleteRow_(attachment_, "delete from REPOSITORIO_DADOS where ID = ? and SEQUENCIA = ?") {}

    void publishList(const fs::path& folder) {
        std::ifstream list(folder / "ListaArquivos.txt", std::ios::binary);
        for (std::string entry; std::getline(list, entry);) {
            // Binary mode and a split at the line feed leave the carriage return of a CRLF ending
            // on the entry, where it would become part of the file name.
            if (!entry.empty() && entry.back() == '\r') {
                entry.pop_back();
            }
            if (!entry.empty()) {
                publish(folder / entry);
            }
        }
    }

private:
    // Throws unless exactly one row was hit. The exception leaves publish before its commit, so
    // the transaction's destructor rolls the whole file back.
    static void expectOne(std::uint64_t affected) {
        if (affected != 1) {
            throw std::runtime_error("a row changed under the plain loop");
        }
    }

    struct StoredHeader {
        std::int32_t id;
        ISC_TIMESTAMP stamp;
    };

    // Reads the header line as name, semicolon, stamp, and leaves the stream at the second line,
    // where rewriteContent takes over. A file whose stamp is not newer than the stored one costs
    // only the look-up.
    void publish(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::string header;
        std::getline(in, header);
        if (!header.empty() && header.back() == '\r') {
            header.pop_back();
        }
        const auto semicolon = header.find(';');
        std::string name = header.substr(0, semicolon);
        const std::string stamp = header.substr(semicolon + 1, 14);
        const std::string key = text::upperAscii("APP\\" + name);

        const std::optional<StoredHeader> stored = storedHeader(key);
        // Both stamps are year-first digits of fixed width, so comparing text compares time:
        // stored 20240101000000 against 20240102000000 goes on, while an equal or older stamp
        // returns here.
        if (stored && !(plain::formatStamp(stored->stamp) < stamp)) {
            return;
        }
        const std::int32_t id = stored ? stored->id : nextIdentifier();
        plain::Transaction write(attachment_, false);
        if (stored) {
            updateHeader_.setStamp(0, stamp);
            updateHeader_.setInteger(1, id);
            updateHeader_.setText(2, key);
            updateHeader_.setStamp(3, stored->stamp);
            // The condition includes the stamp read in the earlier, already committed transaction.
            // If another writer has changed the header since then, no row matches and expectOne
            // throws.
            expectOne(updateHeader_.executeCounted(write));
        } else {
            insertHeader_.setInteger(0, id);
            insertHeader_.setText(1, key);
            insertHeader_.setStamp(2, stamp);
            // Not counted, which saves the extra round trip that the updates pay for their check.
            insertHeader_.execute(write);
        }
        // The content goes into the same transaction as the header, so a new stamp never becomes
        // visible without its rows.
        rewriteContent(write, id, in);
        write.commit();
    }

    // The header stored under `key`, in a short read transaction.
    std::optional<StoredHeader> storedHeader(const std::string& key) {
        std::optional<StoredHeader> found;
        plain::Transaction read(attachment_, true);
        // The look-up takes the key in both of its parameters. In its result, column 0 is the
        // identifier and column 2 the stamp.
        lookup_.setText(0, key);
        lookup_.setText(1, key);
        lookup_.open(read);
        if (lookup_.fetch()) {
            found = StoredHeader{lookup_.integer(0), lookup_.timestamp(2)};
        }
        lookup_.close();
        read.commit();
        return found;
    }

    // The largest stored identifier plus 1, in a short read transaction.
    std::int32_t nextIdentifier() {
        plain::Transaction read(attachment_, true);
        maxId_.open(read);
        maxId_.fetch();
        // Null stands for an empty table and counts as 0, so the first file gets identifier 1; a
        // largest identifier of 41 gives 42.
        const std::int32_t id = (maxId_.isNull(0) ? 0 : maxId_.integer(0)) + 1;
        maxId_.close();
        read.commit();
        return id;
    }

    // Fetches the stored rows, then writes only the changed, added and
    // surplus ones from the rest of `in`.
    void rewriteContent(plain::Transaction& write, std::int32_t id, std::ifstream& in) {
        // All stored rows are copied out and the cursor is closed before the first write to the
        // same table. The copy is needed because text() only gives a view of the row just fetched.
        stored_.clear();
        content_.setInteger(0, id);
        content_.open(write);
        while (content_.fetch()) {
            stored_.emplace_back(content_.text(2));
        }
        content_.close();

        // Sequence numbers start at 1, so line n is compared with stored_[n - 1]; this relies on
        // stored rows being numbered without gaps. With a, b, c stored and a, x in the file, row 2
        // is updated and row 3 deleted; with a, b, c, d in the file, only row 4 is inserted.
        std::int32_t sequence = 0;
        for (std::string line; std::getline(in, line);) {
            if (!line.empty() && line.back() == '\r') {
                line.pop_back();
            }
            ++sequence;
            if (static_cast<std::size_t>(sequence) <= stored_.size()) {
                if (stored_[static_cast<std::size_t>(sequence - 1)] != line) {
                    updateRow_.setText(0, line);
                    updateRow_.setInteger(1, id);
                    updateRow_.setInteger(2, sequence);
                    expectOne(updateRow_.executeCounted(write));
                }
            } else {
                pending_.push_back(std::move(line));
                if (pending_.size() == kBlockRows) {
                    insertPending(write, id, sequence);
                }
            }
        }
        // Writes what is left below a full block: 300 new lines go out as 128, 128 and 44. Once a
        // line lies beyond the stored rows, all later ones do too, so the last waiting line is
        // always number `sequence`.
        insertPending(write, id, sequence);
        for (auto surplus = static_cast<std::int32_t>(stored_.size()); surplus > sequence;
             --surplus) {
            deleteRow_.setInteger(0, id);
            deleteRow_.setInteger(1, surplus);
            expectOne(deleteRow_.executeCounted(write));
        }
    }

    // The lines waiting for insertion, the last of them numbered `last`: one
    // EXECUTE BLOCK of parameterised inserts, its texts declared as the
    // longest of them rounded up to 64 bytes, each shape prepared once.
    void insertPending(plain::Transaction& write, std::int32_t id, std::int32_t last) {
        if (pending_.empty()) {
            return;
        }
        // Starting at 1 keeps the declared width above zero when every waiting line is empty.
        std::size_t longest = 1;
        for (const auto& line : pending_) {
            longest = std::max(longest, line.size());
        }
        // Rounding keeps the number of different shapes small: a longest line of 1 to 64 bytes
        // gives 64, one of 65 gives 128. Blocks with equal row count and width then share one
        // prepared statement.
        const std::size_t width = (longest + 63) / 64 * 64;
        const auto shape = std::make_pair(pending_.size(), width);
        auto found = blocks_.find(shape);
        if (found == blocks_.end()) {
            std::string sql = "execute block (I integer = ?";
            std::string body;
            for (std::size_t k = 0; k < pending_.size(); ++k) {
                const std::string n = std::to_string(k);
                sql += ", S" + n + " integer = ?, D" + n + " varchar(" + std::to_string(width) +
                       ") = ?";
                body += "insert into REPOSITORIO_DADOS (ID, SEQUENCIA, DADOS) values (:I, :S" + n +
                        ", :D" + n + ");\n";
            }
            sql += ")\nas\nbegin\n" + body + "end";
            found =
                blocks_.emplace(shape, std::make_unique<plain::Statement>(attachment_, sql)).first;
        }
        plain::Statement& block = *found->second;
        block.setInteger(0, id);
        // One below the first waiting line, as the loop increments before use: with last 300 and
        // 44 lines waiting it starts at 256, and the rows get 257 to 300.
        auto sequence = static_cast<std::int32_t>(last - pending_.size());
        // Parameter 0 is the identifier; each row then takes two, its number and its text, in the
        // order in which the block declares them.
        unsigned index = 1;
        for (const auto& line : pending_) {
            block.setInteger(index++, ++sequence);
            block.setText(index++, line);
        }
        block.execute(write);
        pending_.clear();
    }

    static constexpr std::size_t kBlockRows = 128;

    // Must stay the first member: the statements below are prepared on it during construction, and
    // members are destroyed in reverse, so they are gone before it detaches.
    plain::Attachment attachment_;
    plain::Statement lookup_;
    plain::Statement maxId_;
    plain::Statement insertHeader_;
    plain::Statement updateHeader_;
    plain::Statement content_;
    plain::Statement updateRow_;
    plain::Statement deleteRow_;
    std::vector<std::string> stored_;
    std::vector<std::string> pending_;
    // Keyed by row count and text width. The statements are held by pointer because they can be
    // neither copied nor moved.
    std::map<std::pair<std::size_t, std::size_t>, std::unique_ptr<plain::Statement>> blocks_;
};

// Processor time of this process so far, user and system.
double processorSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    // Seconds and microseconds are summed apart: 1.6 s user and 0.7 s system give 1 + 1,300,000 /
    // 1e6 = 2.3 s.
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

} // namespace

// The publisher is a temporary that ends with its statement, so attaching, preparing and detaching
// all fall within both measured times.
std::pair<double, double> plainPublish(const Database& db, const fs::path& folder) {
    const auto started = Clock::now();
    const double cpu = processorSeconds();
    PlainPublisher(db).publishList(folder);
    return {secondsSince(started), processorSeconds() - cpu};
}

// Collects the identifiers first and then runs the content query once per file. Attaching and
// preparing count towards the time; detaching does not, as the locals are destroyed after the
// result is computed.
double bareFetch(const Database& db) {
    const auto started = Clock::now();
    plain::Attachment attachment(db.connection, db.user, db.password);
    plain::Statement ids(attachment, "SELECT ID FROM REPOSITORIO ORDER BY ID");
    plain::Statement content(attachment, "SELECT ID,SEQUENCIA,DADOS FROM REPOSITORIO_DADOS "
                                         "WHERE ID=? ORDER BY SEQUENCIA");
    plain::Transaction read(attachment, true);
    std::vector<std::int32_t> fileIds;
    ids.open(read);
    while (ids.fetch()) {
        fileIds.push_back(ids.integer(0));
    }
    ids.close();
    std::size_t bytes = 0;
    for (const auto id : fileIds) {
        content.setInteger(0, id);
        content.open(read);
        while (content.fetch()) {
            bytes += content.text(2).size();
        }
        content.close();
    }
    read.commit();
    // An empty database would give a meaningless, very short time, so it is an error.
    if (bytes == 0) {
        throw std::runtime_error("the bare fetch found no rows");
    }
    return secondsSince(started);
}

} // namespace benchrun
