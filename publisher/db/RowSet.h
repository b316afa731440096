#pragma once

#include "db/Column.h"
#include "db/Error.h"
#include "db/PackedRows.h"
#include "db/Provider.h"
#include "db/Value.h"
#include "text/DateTime.h"

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace db {

class RowSet;

// A column of a row set, read and set on its current row.
class Field {
public:
    Field(RowSet& rowSet, std::size_t index) : rowSet_(&rowSet), index_(index) {}

    const std::string& name() const;
    const Column& column() const;
    const Value& value() const;

    bool isNull() const { return value().isNull(); }
    // A null reads as 0.
    std::int32_t asInteger() const;
    // A null reads as the zero date, 30 December 1899 00:00:00.
    text::DateTime asDateTime() const;
    std::string asString() const;

    // Setting needs the row in editing. A text for a column of declared
    // length loses its trailing blanks; one still too long is refused when
    // the row is posted.
    void setInteger(std::int32_t value);
    void setString(std::string_view value);
    void setDateTime(const text::DateTime& value);
    void setValue(Value value);

    // Whether the field already holds what setString(value) would set.
    bool holdsString(std::string_view value) const;

private:
    RowSet* rowSet_;
    std::size_t index_;
};

// The rows of a statement held in memory, with a change list that applying
// turns into statements through the provider.
class RowSet {
public:
    explicit RowSet(Provider& provider) : provider_(provider) {}
    RowSet(const RowSet&) = delete;
    RowSet& operator=(const RowSet&) = delete;

    // Forgets the rows and every change not applied.
    void close();
    void setCommandText(std::string sql, std::vector<Value> params = {});
    // Fetches every row; the first becomes current. Throws db::Error with the
    // server's text and stays closed on failure. Does nothing when open.
    void open();
    // Opens on the command text's columns as if it had found no row, without
    // running it: for rows known not to exist. No round trip once the
    // statement is prepared.
    void openEmpty();
    // Opens as open() does on the command text's rows, fetched packed by
    // `packed`, whose plain text the command text must be: the rows, their
    // columns and the statements of their changes are the same.
    void openPacked(const PackedRows& packed);

    bool active() const { return active_; }
    bool eof() const { return eof_; }
    bool bof() const { return bof_; }
    // 1-based position of the current row; 0 when there are no rows.
    int recNo() const;
    int recordCount() const { return static_cast<int>(rows_.size()); }
    bool editing() const { return mode_ != Mode::Browse; }

    // Moves to the following row; at the last row stays and sets eof.
    void next();
    // Posts a row in editing first, then moves to the first row.
    void first();
    // Posts a row in editing first, then moves to the last row.
    void last();
    // Adds a row at the end, every value unassigned, in editing.
    void append();
    void edit();
    // Ends editing and records the change; throws db::Error when the row is
    // refused (a mandatory column without a value, a text too long), leaving
    // it in editing.
    void post();
    // Removes the current row; the following row, or the new last row,
    // becomes current.
    void remove();

    // Orders the rows as fetched, before any change, by an integer column as
    // ORDER BY does (nulls first), so that the server need not sort them;
    // rows equal there keep their order. The first row becomes current.
    // False, and the order left as it was, when the column holds anything
    // but integers and nulls.
    bool sortByInteger(std::string_view column);
    // Forgets the rows and every change not applied, as close() does, but
    // stays open on the same statement as if it had found no rows: rows
    // appended then are inserted as before, without asking the server again.
    void forgetRows();

    Field& field(int index);
    Field& fieldByName(std::string_view name);

    // How many rows applying would insert, modify and delete now.
    struct ChangeCounts {
        int insertions = 0;
        int modifications = 0;
        int deletions = 0;

        ChangeCounts& operator+=(const ChangeCounts& other) {
            insertions += other.insertions;
            modifications += other.modifications;
            deletions += other.deletions;
            return *this;
        }
    };
    ChangeCounts pendingChanges();
    // The statements that applying would send now, in order.
    std::vector<std::optional<SqlCommand>> pendingStatements();
    // Sends the change list; returns the number of failed rows. Statement
    // failures are counted, never thrown.
    int applyUpdates(int maxErrors);
    // Why the last apply that failed a row failed it.
    const std::string& applyFailure() const { return applyFailure_; }
    // In the first row that apply left unapplied (the refused one, or the
    // first of the batch whose call failed), a column's value: the final
    // one, or the fetched one of a deleted row. Null before any failure.
    Value unappliedValue(std::string_view column) const;
    bool unappliedWasDeletion() const { return unappliedDeleted_; }

private:
    friend class Field;
    // Becomes active on `columns` and `rows`, the first row current.
    void take(std::vector<Column> columns, std::vector<std::vector<Value>> rows);
    enum class Mode { Browse, Edit, Append };
    enum class State { Fetched, Inserted, Modified, Deleted };
    struct Row {
        std::vector<Value> fetched;
        // Empty while equal to `fetched`.
        std::vector<Value> current;
        State state = State::Fetched;
        // Position in the change list: when the row first changed.
        std::uint64_t order = 0;

        const std::vector<Value>& values() const { return current.empty() ? fetched : current; }
        // Back to the fetched values, freeing the copy's storage (which
        // clear() would keep).
        void dropCurrent() { std::vector<Value>().swap(current); }
    };

    // Row storage beyond this many rows (4 MiB of rows, the values apart),
    // left by a file read at once, is freed rather than kept for the next
    // rows; the largest windows stay well below it.
    static constexpr std::size_t kKeptRowCapacity = 1 << 16;
    // Forgets every row, keeping the storage of a window's rows.
    void clearRows();
    void requireActive() const;
    void requireNoChanges() const;
    // Throws when no column has that name.
    std::size_t columnIndex(std::string_view name) const;
    Row& currentRow();
    // The current row, which must be in editing to set field `index`.
    Row& editableRow(std::size_t index);
    Value& editableValue(std::size_t index);
    // The fetched value of field `index` while the current row in editing
    // still holds its fetched values; setting an equal value then changes
    // nothing and keeps one copy of the row. Null once the row has values of
    // its own.
    const Value* unchangedValue(std::size_t index);
    void validate(const Row& row) const;
    // The rows with a change to send, in the order of their first change.
    std::vector<Row*> changeList();
    static Change changeOf(const Row& row);

    Provider& provider_;
    std::string commandText_;
    std::vector<Value> params_;
    bool active_ = false;
    std::vector<Column> columns_;
    std::deque<Field> fields_;
    // Reserved for every fetched row when they are taken and kept through
    // close(), so that the next window of rows reuses the storage. Growing
    // moves only the rows' headers, never their values: the rows of a large
    // file are never in memory twice.
    std::vector<Row> rows_;
    std::vector<Row> deleted_;
    std::size_t current_ = 0;
    bool eof_ = true;
    bool bof_ = true;
    Mode mode_ = Mode::Browse;
    std::uint64_t changeCounter_ = 0;
    std::string applyFailure_;
    std::vector<Value> unapplied_;
    bool unappliedDeleted_ = false;
};

} // namespace db
