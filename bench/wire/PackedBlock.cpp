// Measures EXECUTE BLOCKs that insert many content rows from a few long
// parameters, one INSERT per parameter in a loop, against blocks of one
// INSERT per row: the server allows 256 contexts (statements on tables) per
// request, which bounds the second kind, not the first.
//   bench_packed_block DATABASE USER PASSWORD
#include "db/Batch.h"
#include "db/Connection.h"
#include "db/Statement.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
// Kept below the 32,765 bytes declared for each block parameter.
constexpr std::size_t kChunk = 32000;

std::string line(int i) {
    return "linha " + std::to_string(i) + " do arquivo com algum texto para medir o envio.";
}

// One parameter per chunk of rows; each row is its length in five digits
// and its bytes.
std::string packedBlock(std::size_t chunks) {
    // The order of the placeholders is ID, S0, then the chunks, and publishPacked must fill its
    // parameters in that order.
    std::string text = "execute block (ID integer = ?, S0 integer = ?";
    // With character set none a character is one byte, so the positions in substring agree with
    // the byte lengths written by chunksOf.
    for (std::size_t k = 0; k < chunks; ++k) {
        text += ", C" + std::to_string(k) + " varchar(32765) character set none = ?";
    }
    text += ")\nreturns (FAILED integer, AFFECTED integer)\nas\ndeclare P integer;\n"
            "declare Q integer;\ndeclare L integer;\ndeclare I integer;\ndeclare SEQ integer;\n"
            "declare D type of column REPOSITORIO_DADOS.DADOS;\nbegin\nAFFECTED = 0;\nI = 0;\n"
            "SEQ = S0;\n";
    for (std::size_t k = 0; k < chunks; ++k) {
        const std::string c = "C" + std::to_string(k);
        text +=
            "P = 1;\nQ = octet_length(" + c +
            ");\nwhile (P <= Q) do begin\n"
            "L = cast(substring(" +
            c +
            " from P for 5) as integer);\n"
            "D = substring(" +
            c +
            " from P + 5 for L);\nP = P + 5 + L;\n"
            "begin insert into REPOSITORIO_DADOS (ID, SEQUENCIA, DADOS) values (:ID, :SEQ, :D);\n"
            "when any do begin FAILED = I; AFFECTED = -1; suspend; exit; end end\n"
            "SEQ = SEQ + 1;\nI = I + 1;\nend\n";
    }
    // Reached only when every row went in; -1 cannot be mistaken for a row index.
    text += "FAILED = -1;\nsuspend;\nend";
    return text;
}

// Packs the rows in order without splitting one across chunks. It starts with one empty chunk, so
// back() is valid from the first row; a count of 0 leaves that chunk empty, and the block's loop
// then does not run.
std::vector<std::string> chunksOf(int from, int count) {
    std::vector<std::string> chunks(1);
    for (int i = from; i < from + count; ++i) {
        const std::string text = line(i);
        char length[8];
        // The zero padding keeps the prefix at exactly five characters, the width that the block
        // cuts off: 57 becomes 00057.
        std::snprintf(length, sizeof length, "%05zu", text.size());
        // The prefix counts too: a row with a four-digit number takes 57 + 5 = 62 bytes, so 516
        // such rows (31,992 bytes) fit in one chunk.
        if (chunks.back().size() + 5 + text.size() > kChunk) {
            chunks.emplace_back();
        }
        chunks.back() += length + text;
    }
    return chunks;
}

// The time covers packing the rows and building the block text as well as the call, so the
// client's work is part of the comparison. A failed row is printed, not thrown.
double publishPacked(db::Statement& statement, int id, int rows) {
    const auto start = Clock::now();
    const std::vector<std::string> chunks = chunksOf(1, rows);
    std::vector<db::Value> params{db::Value(std::int64_t{id}), db::Value(std::int64_t{1})};
    for (const std::string& chunk : chunks) {
        params.emplace_back(chunk);
    }
    const auto row = statement.call(packedBlock(chunks.size()), params);
    if (row.at(0).integer() != -1) {
        std::printf("packed block failed at %lld\n", static_cast<long long>(row.at(0).integer()));
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Inserts the same kind of rows with one INSERT per row and perBlock rows per call. The block text
// is built once and reused; only the parameters change between calls.
double publishPerRow(db::Statement& statement, int id, int rows, std::size_t perBlock) {
    const auto start = Clock::now();
    std::vector<std::string> statements;
    std::vector<std::string> types;
    for (std::size_t k = 0; k < perBlock; ++k) {
        // Each statement takes three consecutive markers, so k = 2 uses 6, 7 and 8. The types and
        // the parameters below must follow the same order.
        statements.push_back("insert into REPOSITORIO_DADOS (ID,SEQUENCIA,DADOS) values (" +
                             db::batchMarker(3 * k) + "," + db::batchMarker(3 * k + 1) + "," +
                             db::batchMarker(3 * k + 2) + ")");
        types.push_back("type of column REPOSITORIO_DADOS.ID");
        types.push_back("type of column REPOSITORIO_DADOS.SEQUENCIA");
        types.push_back("varchar(128) character set none");
    }
    const std::string block = db::batchBlock(statements, false, types);
    for (int first = 1; first <= rows; first += static_cast<int>(perBlock)) {
        // Counts the rows left for this block: with 600 rows and 250 per block, the third starts
        // at 501 and n is 100.
        const int n = std::min<int>(static_cast<int>(perBlock), rows - first + 1);
        std::vector<db::Value> params{db::Value(std::int64_t{n})};
        // The block has a fixed number of parameters, so a short last block still gets values for
        // all perBlock rows, with n in front of them.
        for (std::size_t k = 0; k < perBlock; ++k) {
            const int i = first + static_cast<int>(k);
            params.emplace_back(std::int64_t{id});
            params.emplace_back(std::int64_t{i});
            params.emplace_back(line(i));
        }
        statement.call(block, params);
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s DATABASE USER PASSWORD\n", argv[0]);
        return 2;
    }
    db::Connection connection;
    connection.params()["Database"] = argv[1];
    connection.params()["User_Name"] = argv[2];
    connection.params()["Password"] = argv[3];
    connection.open();
    db::Statement statement(connection);
    // Raised before each publish, so no two publishes of the program share an ID.
    int id = 100000;
    for (const int rows : {2000, 20000}) {
        double packed = 0;
        double perRow = 0;
        for (int round = 0; round < 3; ++round) {
            // Both ways run in one transaction that is rolled back, so no round finds rows of an
            // earlier one.
            connection.startTransaction();
            perRow += publishPerRow(statement, ++id, rows, 250);
            packed += publishPacked(statement, ++id, rows);
            connection.rollback();
        }
        // The block count rounds up: 2,000 rows give 8 and 20,000 give 80.
        std::printf("%d rows: 250 per block %.3f s, packed %.3f s (%d blocks of 250, 1 packed)\n",
                    rows, perRow / 3, packed / 3, (rows + 249) / 250);
    }
    // How large one message may be: chunks of 32,000 bytes.
    for (const int rows : {100000, 200000, 400000}) {
        connection.startTransaction();
        // A size that is refused prints its error and the next one is still tried; the rollback
        // after the handler runs in both cases.
        try {
            const double t = publishPacked(statement, ++id, rows);
            std::printf("%d rows (%.1f MiB) in one packed block: %.3f s\n", rows,
                        rows * 75.0 / 1048576, t);
        } catch (const std::exception& e) {
            std::printf("%d rows in one packed block: %s\n", rows, e.what());
        }
        connection.rollback();
    }
    return 0;
}
