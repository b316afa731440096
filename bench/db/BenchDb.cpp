// Inserts, updates and fetches the content rows of one file through the row
// set, beside the same work done by a plain loop over one statement prepared
// once and by a loop that prepares every statement again. Runs on a fresh
// embedded database and, when one is configured, on the local server.
//
//   bench_db [lines]        (default 100000)
#include "TestDatabase.h"
#include "db/Firebird.h"
#include "run/Repository.h"
#include "run/UDM.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using testsupport::TestDatabase;
using Clock = std::chrono::steady_clock;

// The number is padded to six digits, so every line from 1 to 999999 has the same 44 characters:
// number 7 with tag 'b' gives "b linha 000007 do arquivo de referencia, fim". Even a ten-digit
// number makes only 48, which fits the buffer. The tag is the one part that differs between passes
// over the same file.
std::string line(int number, char tag) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%c linha %06d do arquivo de referencia, fim", tag,
                  number);
    return buffer;
}

// DADOS has to stay the third column, because PlainLoop::fetch reads it by its index, 2.
std::string contentQuery(int id) {
    return "SELECT ID,SEQUENCIA,DADOS FROM REPOSITORIO_DADOS WHERE ID=" + std::to_string(id) +
           " ORDER BY SEQUENCIA";
}

// Wall time on a clock that never steps back. If `work` throws, the exception passes through and
// no time is returned.
double seconds(const std::function<void()>& work) {
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The same work written directly against the client library.
class PlainLoop {
public:
    // Opens an attachment of its own, separate from the row set's connection, so each side commits
    // its own transactions. The password goes into the parameter block only when there is one.
    explicit PlainLoop(const TestDatabase& database) {
        db::fb::guarded([&] {
            db::fb::Status status;
            const db::fb::UniqueXpb dpb = db::fb::newXpb(status, Firebird::IXpbBuilder::DPB);
            dpb->insertString(&status, isc_dpb_user_name, database.user().c_str());
            if (!database.password().empty()) {
                dpb->insertString(&status, isc_dpb_password, database.password().c_str());
            }
            // Dialect 3 here matches the 3 passed to each prepare below.
            dpb->insertInt(&status, isc_dpb_sql_dialect, 3);
            db::fb::Ref<Firebird::IProvider> provider(db::fb::master()->getDispatcher());
            attachment_.reset(provider->attachDatabase(&status, database.connectionString().c_str(),
                                                       dpb->getBufferLength(&status),
                                                       dpb->getBuffer(&status)));
        });
    }

    ~PlainLoop() {
        db::fb::Status status;
        // A successful detach also gives up the interface, which is why attachment_ lets go of its
        // pointer right after.
        attachment_->detach(&status);
        attachment_.release();
    }

    // INSERT or UPDATE of every line; `prepareEach` prepares the statement
    // again for every row.
    void write(const std::string& sql, int id, int lines, char tag, bool update, bool prepareEach) {
        db::fb::guarded([&] {
            db::fb::Status status;
            Firebird::ITransaction* transaction = start(status);
            Firebird::IStatement* statement = nullptr;
            std::vector<unsigned char> buffer;
            // For each parameter, the offset of its value and then the offset of its null
            // indicator in the message buffer.
            unsigned offsets[3][2] = {};
            Firebird::IMessageMetadata* input = nullptr;
            // Fills the variables captured above: the statement, its input metadata, a buffer of
            // the message's length and the offsets. The offsets belong to this metadata, so they
            // are read again after every prepare.
            const auto prepare = [&] {
                statement = attachment_->prepare(&status, transaction, 0, sql.c_str(), 3,
                                                 Firebird::IStatement::PREPARE_PREFETCH_METADATA);
                input = statement->getInputMetadata(&status);
                buffer.resize(input->getMessageLength(&status));
                for (unsigned i = 0; i < 3; ++i) {
                    offsets[i][0] = input->getOffset(&status, i);
                    offsets[i][1] = input->getNullOffset(&status, i);
                }
            };
            // Pairs with each call of `prepare`: once per row when preparing again, otherwise once
            // after the loop.
            const auto release = [&] {
                input->release();
                statement->free(&status);
            };
            if (!prepareEach) {
                prepare();
            }
            // Parameter order: (ID, SEQUENCIA, DADOS) or (DADOS, ID, SEQUENCIA).
            const unsigned idAt = update ? 1 : 0, sequenceAt = update ? 2 : 1,
                           textAt = update ? 0 : 2;
            // `n` counts from 1 and is stored as SEQUENCIA, so an update finds the rows that an
            // insert with the same `id` and `lines` made.
            for (int n = 1; n <= lines; ++n) {
                if (prepareEach) {
                    prepare();
                }
                const std::string text = line(n, tag);
                for (const auto& at : offsets) {
                    // A zero in the two-byte indicator marks the parameter as not null.
                    std::memset(&buffer[at[1]], 0, 2);
                }
                std::memcpy(&buffer[offsets[idAt][0]], &id, 4);
                std::memcpy(&buffer[offsets[sequenceAt][0]], &n, 4);
                // A VARCHAR parameter is a two-byte length followed by its characters: for a
                // 44-character line, 44 goes to the offset and the text starts two bytes later.
                // memcpy is used because the buffer is plain bytes.
                const auto length = static_cast<std::uint16_t>(text.size());
                std::memcpy(&buffer[offsets[textAt][0]], &length, 2);
                std::memcpy(&buffer[offsets[textAt][0] + 2], text.data(), text.size());
                statement->execute(&status, transaction, input, buffer.data(), nullptr, nullptr);
                if (prepareEach) {
                    release();
                }
            }
            if (!prepareEach) {
                release();
            }
            // All rows share one transaction, and its commit is part of the measured time, as it
            // is in rowSetWrite.
            transaction->commit(&status);
        });
    }

    // Only the row count is returned, but every text is copied into a string first, so the time
    // covers taking the data out of the buffer and not just moving the cursor.
    std::size_t fetch(int id) {
        std::vector<std::string> rows;
        db::fb::guarded([&] {
            db::fb::Status status;
            Firebird::ITransaction* transaction = start(status);
            Firebird::IStatement* statement =
                attachment_->prepare(&status, transaction, 0, contentQuery(id).c_str(), 3,
                                     Firebird::IStatement::PREPARE_PREFETCH_METADATA);
            Firebird::IMessageMetadata* output = statement->getOutputMetadata(&status);
            std::vector<unsigned char> buffer(output->getMessageLength(&status));
            const unsigned textAt = output->getOffset(&status, 2);
            Firebird::IResultSet* cursor =
                statement->openCursor(&status, transaction, nullptr, nullptr, output, 0);
            // Each fetch overwrites the same buffer, so the text must be copied before the next
            // one. Any result other than RESULT_OK ends the loop.
            while (cursor->fetchNext(&status, buffer.data()) == Firebird::IStatus::RESULT_OK) {
                std::uint16_t length;
                std::memcpy(&length, &buffer[textAt], 2);
                rows.emplace_back(reinterpret_cast<const char*>(&buffer[textAt + 2]), length);
            }
            cursor->close(&status);
            output->release();
            statement->free(&status);
            transaction->commit(&status);
        });
        return rows.size();
    }

private:
    // Starts the transaction for both `write` and `fetch`; the caller has to commit it. It is read
    // committed and waits on a conflicting lock instead of failing at once.
    Firebird::ITransaction* start(db::fb::Status& status) {
        static const unsigned char tpb[] = {isc_tpb_version3, isc_tpb_write, isc_tpb_read_committed,
                                            isc_tpb_rec_version, isc_tpb_wait};
        return attachment_->startTransaction(&status, sizeof tpb, tpb);
    }

    db::fb::Ref<Firebird::IAttachment> attachment_;
};

// The run's own rewrite of a file's content rows, in one transaction.
void rowSetWrite(TDM& dm, int id, int lines, char tag) {
    ContentWindows windows = Repository(dm).contentWindows();
    checkStatus(dm.IniciaTransacao(50));
    int n = 0;
    const bool written = windows.rewriteContent(
        id,
        [&](std::string& text) {
            if (n == lines) {
                return false;
            }
            text = line(++n, tag);
            return true;
        },
        [](const std::string& why) { throw std::runtime_error(why); },
        [&] { return dm.cdsDados.applyUpdates(0) == 0; });
    // The second applyUpdates runs only after a successful rewrite and sends whatever is still
    // pending; it has to come before the commit. A result other than 0 counts as failure.
    if (!written || dm.cdsDados.applyUpdates(0) != 0) {
        throw std::runtime_error("row set apply failed");
    }
    checkStatus(dm.ConfirmaTransacao(50));
}

// The arguments are seconds, so the ratios are turned round to compare speeds: for 100000 lines, 2
// s by row set and 1 s prepared once print 50000 and 100000 rows/s and a ratio of 0.50. Above 1
// the row set is faster. A zero `again` means that loop was not measured.
void report(const char* work, int lines, double rowSet, double once, double again) {
    const auto rate = [&](double s) { return lines / s; };
    std::printf("  %-7s row set %9.0f rows/s | prepared once %9.0f rows/s | ", work, rate(rowSet),
                rate(once));
    if (again > 0) {
        std::printf("prepared again %9.0f rows/s | ", rate(again));
    } else {
        std::printf("%-30s | ", "prepared again    (n/a)");
    }
    std::printf("row set / once %.2f", once / rowSet);
    if (again > 0) {
        std::printf(" | row set / again %.2f", again / rowSet);
    }
    std::printf("\n");
}

void run(const char* name, TestDatabase::Mode mode, int lines, const std::string& variant) {
    std::printf("%s, %d lines of %zu bytes:\n", name, lines, line(1, 'a').size());
    std::fflush(stdout);
    // Declared outside the inner block, so that the row set's connection and PlainLoop's
    // attachment are gone before the database object is destroyed.
    TestDatabase database(mode, variant);
    {
        TDM dm;
        dm.conexao.params()["DataBase"] = database.connectionString();
        dm.conexao.params()["User_Name"] = database.user();
        dm.conexao.params()["Password"] = database.password();
        dm.conexao.open();
        PlainLoop plain(database);
        // The order of the placeholders in both statements is the one `write` assumes from its
        // `update` flag; change them together.
        const std::string insert = "INSERT INTO REPOSITORIO_DADOS (ID, SEQUENCIA, DADOS) "
                                   "VALUES (?, ?, ?)";
        const std::string update = "UPDATE REPOSITORIO_DADOS SET DADOS = ? "
                                   "WHERE ID = ? AND SEQUENCIA = ?";

        // The row set and the prepared-once loop run twice each, alternating
        // (first on files 1 and 2, then on files 4 and 5), and the faster run
        // of each counts: the database file grows during the first runs.
        double insertRowSet = 1e9, insertOnce = 1e9, updateRowSet = 1e9, updateOnce = 1e9;
        for (int round = 0; round < 2; ++round) {
            // Round 0 gives files 1 and 2, round 1 gives 4 and 5. File 3 is left free for the loop
            // that prepares every statement again, which runs only once.
            const int rowSetFile = 1 + 3 * round, onceFile = 2 + 3 * round;
            insertOnce =
                std::min(insertOnce,
                         seconds([&] { plain.write(insert, onceFile, lines, 'a', false, false); }));
            insertRowSet =
                std::min(insertRowSet, seconds([&] { rowSetWrite(dm, rowSetFile, lines, 'a'); }));
        }
        const double insertAgain =
            seconds([&] { plain.write(insert, 3, lines, 'a', false, true); });
        report("insert", lines, insertRowSet, insertOnce, insertAgain);
        std::fflush(stdout);

        for (int round = 0; round < 2; ++round) {
            // The inserts used 'a', so 'b' and then 'c' give every row a new text in both rounds.
            // Both rounds update files 1 and 2, which the inserts above must have filled.
            const char tag = round == 0 ? 'b' : 'c';
            updateOnce = std::min(
                updateOnce, seconds([&] { plain.write(update, 2, lines, tag, true, false); }));
            updateRowSet = std::min(updateRowSet, seconds([&] { rowSetWrite(dm, 1, lines, tag); }));
        }
        const double updateAgain = seconds([&] { plain.write(update, 3, lines, 'b', true, true); });
        report("update", lines, updateRowSet, updateOnce, updateAgain);
        std::fflush(stdout);

        int fetched = 0;
        std::size_t plainFetched = 0;
        double fetchRowSet = 1e9, fetchOnce = 1e9;
        for (int round = 0; round < 2; ++round) {
            fetchOnce = std::min(fetchOnce, seconds([&] { plainFetched = plain.fetch(2); }));
            fetchRowSet = std::min(fetchRowSet, seconds([&] {
                                       Repository(dm).openContent(1);
                                       fetched = dm.cdsDados.recordCount();
                                   }));
        }
        // The rates divide by `lines`, so they mean something only if both sides really fetched
        // that many rows.
        if (fetched != lines || plainFetched != static_cast<std::size_t>(lines)) {
            throw std::runtime_error("fetched the wrong number of rows");
        }
        report("fetch", lines, fetchRowSet, fetchOnce, 0);
        dm.cdsDados.close();
        dm.conexao.close();
    }
}

} // namespace

// Exits with 2 for a bad line count, 1 when a run throws and 0 otherwise, also when the server
// part is skipped.
int main(int argc, char** argv) {
    // atoi gives 0 for text that is not a number, so such an argument ends in the usage message
    // too.
    const int lines = argc > 1 ? std::atoi(argv[1]) : 100000;
    if (lines <= 0) {
        std::fprintf(stderr, "usage: %s [lines]\n", argv[0]);
        return 2;
    }
    try {
        const std::string variant = argc > 2 ? argv[2] : "";
        run("embedded", TestDatabase::Mode::Embedded, lines, variant);
        if (testsupport::serverAvailable()) {
            run("server on localhost", TestDatabase::Mode::Server, lines, variant);
        } else {
            std::printf("server: skipped (start it with scripts/firebird-server.sh start and "
                        "eval \"$(scripts/firebird-server.sh env)\")\n");
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_db: %s\n", e.what());
        return 1;
    }
    return 0;
}
