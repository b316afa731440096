#pragma once

// The least a program can do with the Firebird client library: attach, one
// transaction at a time, statements prepared once with their message buffers
// laid out by the server's own description. The yardstick the whole-run
// benchmark holds the program against.

#include <firebird/Interface.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace plain {

// Attaches to (or creates) a database; detaches when destroyed.
class Attachment {
public:
    enum class Open { Existing, Create };
    Attachment(const std::string& database, const std::string& user, const std::string& password,
               Open open = Open::Existing);
    Attachment(const Attachment&) = delete;
    Attachment& operator=(const Attachment&) = delete;
    ~Attachment();

    Firebird::IAttachment* get() const { return attachment_; }
    // Runs a statement that takes no parameters in a transaction of its own.
    void executeImmediate(const std::string& sql);
    // Drops the database; the attachment ends with it.
    void drop();

private:
    Firebird::IAttachment* attachment_ = nullptr;
};

// Read committed, record version, waiting on locks; rolled back when
// destroyed without a commit.
class Transaction {
public:
    Transaction(Attachment& attachment, bool readOnly);
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    ~Transaction();

    Firebird::ITransaction* get() const { return transaction_; }
    void commit();

private:
    Firebird::ITransaction* transaction_ = nullptr;
};

// A statement prepared once; parameters are set by position into its input
// buffer, rows are read by position from its output buffer.
class Statement {
public:
    Statement(Attachment& attachment, const std::string& sql);
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement();

    void setInteger(unsigned index, std::int32_t value);
    void setText(unsigned index, std::string_view value);
    // yyyymmddhhnnss
    void setStamp(unsigned index, std::string_view stamp);
    void setStamp(unsigned index, const ISC_TIMESTAMP& value);

    void execute(Transaction& transaction);
    // Executes and returns the number of rows affected, which over a server
    // costs a round trip of its own.
    std::uint64_t executeCounted(Transaction& transaction);

    void open(Transaction& transaction);
    bool fetch();
    void close();
    bool isNull(unsigned index) const;
    std::int32_t integer(unsigned index) const;
    std::string_view text(unsigned index) const;
    ISC_TIMESTAMP timestamp(unsigned index) const;

private:
    struct Field {
        unsigned type;
        unsigned offset;
        unsigned nullOffset;
        unsigned length;
    };
    static std::vector<Field> layout(Firebird::IMessageMetadata* metadata);

    Firebird::IStatement* statement_ = nullptr;
    Firebird::IMessageMetadata* input_ = nullptr;
    Firebird::IMessageMetadata* output_ = nullptr;
    Firebird::IResultSet* cursor_ = nullptr;
    std::vector<Field> in_;
    std::vector<Field> out_;
    std::vector<unsigned char> inBuffer_;
    std::vector<unsigned char> outBuffer_;
};

// The stamp "yyyymmddhhnnss" of a stored date and time.
std::string formatStamp(const ISC_TIMESTAMP& value);

} // namespace plain
