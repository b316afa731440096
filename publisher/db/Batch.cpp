#include "db/Batch.h"

#include <algorithm>

namespace db {

namespace {

// Measured on Firebird 3: 256 contexts per request, of which a block of
// inserts could use 254.
constexpr std::size_t kContexts = 250;
// The request limit is about 10 MiB; the input message is one copy of it.
constexpr std::size_t kMessageBytes = 4 * 1024 * 1024;
constexpr std::size_t kParameters = 32767;
// Longer texts were accepted; this keeps the prepare of a shape cheap.
constexpr std::size_t kTextLength = 1024 * 1024;
// What the block adds around each statement, and per parameter.
constexpr std::size_t kStatementOverhead = 120;
constexpr std::size_t kParameterOverhead = 60;
// Null indicator and alignment of each value in the message.
constexpr std::size_t kValueOverhead = 4;

} // namespace

std::size_t batchCapacity(const BatchShape& shape, std::size_t batchSize) {
    std::size_t capacity = std::min(batchSize, kContexts / (shape.update ? 2 : 1));
    const std::size_t bytes = shape.messageBytes + shape.parameters * kValueOverhead;
    if (bytes > 0) {
        capacity = std::min(capacity, kMessageBytes / bytes);
    }
    if (shape.parameters > 0) {
        capacity = std::min(capacity, (kParameters - 1) / shape.parameters);
    }
    const std::size_t text =
        shape.textLength + kStatementOverhead + shape.parameters * kParameterOverhead;
    capacity = std::min(capacity, kTextLength / text);
    return std::max<std::size_t>(capacity, 1);
}

std::string batchMarker(std::size_t k) {
    return ":P" + std::to_string(k);
}

std::string batchBlock(const std::vector<std::string>& statements, bool countsRows,
                       const std::vector<std::string>& parameterTypes) {
    std::string text = "execute block (N integer = ?";
    for (std::size_t k = 0; k < parameterTypes.size(); ++k) {
        text += ", P" + std::to_string(k) + " " + parameterTypes[k] + " = ?";
    }
    text += ")\nreturns (FAILED integer, AFFECTED integer)\nas\nbegin\nAFFECTED = 0;\n";
    for (std::size_t i = 0; i < statements.size(); ++i) {
        const std::string position = std::to_string(i);
        // FAILED is set only where the block ends, which spares the server
        // an assignment per statement.
        text += "if (N > " + position + ") then begin\n";
        text += statements[i] + ";\n";
        if (countsRows) {
            text += "AFFECTED = row_count;\nif (AFFECTED <> 1) then begin FAILED = " + position +
                    "; suspend; exit; end\n";
        }
        text +=
            "when any do begin FAILED = " + position + "; AFFECTED = -1; suspend; exit; end\nend\n";
    }
    text += "FAILED = -1;\nsuspend;\nend";
    return text;
}

} // namespace db
