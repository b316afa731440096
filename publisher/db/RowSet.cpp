/*
 * Holds a statement's rows in memory, lets the current row be read and edited through its fields,
 * and hands the recorded changes to the provider. Opening fills the columns, fields and rows;
 * edit() or append() starts editing, the setters write to the row's own copy of its values, and
 * post() checks the row and numbers its change from one shared counter. Moving to another row
 * posts first. applyUpdates() sends the changes in the order of those numbers and turns the
 * applied ones into fetched values. A field keeps just its column index, so it follows whichever
 * row is current.
 */
#include "db/RowSet.h"

#include "db/Error.h"
#include "text/Ascii.h"
#include "text/Number.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace db {

namespace {

// A zero or negative exponent gives 1, so a column without decimals passes through unscaled.
// Exponents up to 18 fit in 64 bits.
std::int64_t powerOfTen(int exponent) {
    std::int64_t result = 1;
    while (exponent-- > 0) {
        result *= 10;
    }
    return result;
}

// Places the decimal point by integer arithmetic, so no digit is lost to rounding. For -5 with
// scale -2 the divisor is 100, the whole part 0 and the fraction "05", giving "-0.05".
std::string decimalText(std::int64_t unscaled, int scale) {
    if (scale >= 0) {
        return std::to_string(unscaled * powerOfTen(scale));
    }
    const std::int64_t divisor = powerOfTen(-scale);
    // The sign is kept apart because a whole part of 0 could not show it.
    const bool negative = unscaled < 0;
    // Negating as unsigned also works for the lowest 64-bit value, whose positive counterpart does
    // not fit the signed type.
    const std::uint64_t magnitude =
        negative ? 0 - static_cast<std::uint64_t>(unscaled) : static_cast<std::uint64_t>(unscaled);
    std::string fraction = std::to_string(magnitude % static_cast<std::uint64_t>(divisor));
    // The remainder has lost its leading zeros: 1205 with scale -2 leaves "5", which must become
    // "05" to read 12.05 and not 12.5.
    fraction.insert(0, static_cast<std::size_t>(-scale) - fraction.size(), '0');
    return (negative ? "-" : "") + std::to_string(magnitude / static_cast<std::uint64_t>(divisor)) +
           "." + fraction;
}

// A text for a column of declared length is kept without its trailing blanks.
std::string_view textAsSet(const Column& column, std::string_view value) {
    // Text for other columns keeps its trailing blanks. The result is a view into the caller's
    // text, not a copy.
    if (column.isDeclaredText()) {
        while (!value.empty() && value.back() == ' ') {
            value.remove_suffix(1);
        }
    }
    return value;
}

} // namespace

// Field

const Column& Field::column() const {
    return rowSet_->columns_[index_];
}

const std::string& Field::name() const {
    return column().name;
}

const Value& Field::value() const {
    // Static because a reference is returned. With no rows, as after close() or forgetRows(), a
    // field reads as unassigned instead of throwing.
    static const Value kUnassigned;
    if (rowSet_->rows_.empty()) {
        return kUnassigned;
    }
    return rowSet_->rows_[rowSet_->current_].values()[index_];
}

std::int32_t Field::asInteger() const {
    const Value& v = value();
    switch (v.kind()) {
    case Value::Kind::Integer: {
        // The stored integer is unscaled: 1999 with scale -2 stands for 19.99 and reads as 19,
        // since the division drops the decimals toward zero.
        const int scale = column().scale;
        const std::int64_t whole =
            scale < 0 ? v.integer() / powerOfTen(-scale) : v.integer() * powerOfTen(scale);
        return static_cast<std::int32_t>(whole);
    }
    case Value::Kind::Float:
        return static_cast<std::int32_t>(std::trunc(v.floating()));
    case Value::Kind::Text: {
        const auto result = text::parseInteger<std::int32_t>(v.text());
        if (!result) {
            throw Error("'" + v.text() + "' is not a valid integer value");
        }
        return *result;
    }
    case Value::Kind::Timestamp:
        throw Error("Field '" + name() + "' cannot be read as an integer");
    default:
        return 0;
    }
}

text::DateTime Field::asDateTime() const {
    const Value& v = value();
    if (v.isNull()) {
        return text::DateTime{};
    }
    if (v.kind() != Value::Kind::Timestamp) {
        throw Error("Field '" + name() + "' cannot be read as a date and time");
    }
    text::DateTime result = v.timestamp().toDateTime();
    // A time column has no date of its own, so its date part is set to the zero date whatever the
    // stored stamp yields.
    if (column().type == Column::TypeTime) {
        const text::DateTime zero;
        result.year = zero.year;
        result.month = zero.month;
        result.day = zero.day;
    }
    return result;
}

std::string Field::asString() const {
    const Value& v = value();
    switch (v.kind()) {
    case Value::Kind::Text:
        return v.text();
    case Value::Kind::Integer:
        return decimalText(v.integer(), column().scale);
    case Value::Kind::Float: {
        char buffer[32];
        // Fifteen significant digits are what a double holds reliably in decimal, so 0.1 prints as
        // 0.1 without the noise of further digits.
        std::snprintf(buffer, sizeof buffer, "%.15g", v.floating());
        return buffer;
    }
    case Value::Kind::Timestamp: {
        // Going through asDateTime() gives a time column the zero date here too, so its text
        // starts with 1899-12-30.
        const text::DateTime t = asDateTime();
        char buffer[40];
        std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month,
                      t.day, t.hour, t.minute, t.second);
        return buffer;
    }
    default:
        return {};
    }
}

// Setting the value a row already holds from the server must not create the second copy of its
// values. The check also runs the editing test, so even an equal value is refused outside editing.
void Field::setValue(Value value) {
    if (const Value* held = rowSet_->unchangedValue(index_); held && *held == value) {
        return;
    }
    rowSet_->editableValue(index_) = std::move(value);
}

void Field::setInteger(std::int32_t value) {
    const Column& c = column();
    // The value is stored in the kind the column holds, so that a later comparison with the
    // fetched value compares like with like.
    if (c.isDeclaredText() || c.isBlob()) {
        setValue(Value(std::to_string(value)));
    } else if (c.type == Column::Float || c.type == Column::Double || c.type == Column::DFloat) {
        setValue(Value(static_cast<double>(value)));
    } else {
        // Stores the unscaled form: 7 for a column of scale -2 becomes 700, which asInteger()
        // divides back to 7.
        setValue(Value(std::int64_t{value} * powerOfTen(-std::min(c.scale, 0))));
    }
}

void Field::setString(std::string_view value) {
    const std::string_view text = textAsSet(column(), value);
    // Compares the trimmed text before building a Value, so an unchanged text costs no new string.
    if (const Value* held = rowSet_->unchangedValue(index_);
        held && held->kind() == Value::Kind::Text && held->text() == text) {
        return;
    }
    rowSet_->editableValue(index_) = Value(text);
}

bool Field::holdsString(std::string_view value) const {
    const Value& held = this->value();
    // Applies the same trimming as setString(), but needs no editing. A null is not equal to an
    // empty text.
    return held.kind() == Value::Kind::Text && held.text() == textAsSet(column(), value);
}

void Field::setDateTime(const text::DateTime& value) {
    Timestamp stamp = Timestamp::fromDateTime(value);
    // The half that the column does not store is zeroed, so that two stamps for the same day, or
    // the same time, compare equal and are not taken for a change.
    if (column().type == Column::TypeDate) {
        stamp.time = 0;
    } else if (column().type == Column::TypeTime) {
        stamp.date = 0;
    }
    setValue(Value(stamp));
}

// RowSet

void RowSet::requireActive() const {
    if (!active_) {
        throw Error("The row set is not open");
    }
}

void RowSet::requireNoChanges() const {
    // A posted insertion or modification shows in the row's state, a removal in deleted_, and a
    // row still being edited in the mode, so the three are tested together.
    const bool changed = std::any_of(rows_.begin(), rows_.end(),
                                     [](const Row& row) { return row.state != State::Fetched; });
    if (mode_ != Mode::Browse || changed || !deleted_.empty()) {
        throw Error("The row set has changes not applied");
    }
}

RowSet::Row& RowSet::currentRow() {
    requireActive();
    if (rows_.empty()) {
        throw Error("The row set holds no rows");
    }
    return rows_[current_];
}

const Value* RowSet::unchangedValue(std::size_t index) {
    const Row& row = editableRow(index);
    // An appended row has values of its own from the start, so this gives null for it and its
    // empty `fetched` is not indexed.
    return row.current.empty() ? &row.fetched[index] : nullptr;
}

RowSet::Row& RowSet::editableRow(std::size_t index) {
    Row& row = currentRow();
    if (mode_ == Mode::Browse) {
        throw Error("Field '" + columns_[index].name + "' can only be set while editing a row");
    }
    return row;
}

Value& RowSet::editableValue(std::size_t index) {
    Row& row = editableRow(index);
    // The first write copies the whole row, because values() then reads from `current` alone and
    // the columns not set must still be found there.
    if (row.current.empty()) {
        row.current = row.fetched;
    }
    return row.current[index];
}

// The columns, fields and command text stay, as does what the last failed apply left to be asked
// about.
void RowSet::close() {
    active_ = false;
    clearRows();
    deleted_.clear();
    current_ = 0;
    eof_ = bof_ = true;
    mode_ = Mode::Browse;
}

void RowSet::clearRows() {
    if (rows_.capacity() > kKeptRowCapacity) {
        // clear() would keep the capacity; swapping with an empty temporary frees it.
        std::vector<Row>().swap(rows_);
    } else {
        rows_.clear();
    }
}

void RowSet::setCommandText(std::string sql, std::vector<Value> params) {
    commandText_ = std::move(sql);
    params_ = std::move(params);
}

void RowSet::open() {
    if (active_) {
        return;
    }
    // Runs before any member changes, so a failure leaves the row set closed as it was.
    ResultSet result = provider_.open(commandText_, params_);
    take(std::move(result.columns), std::move(result.rows));
}

void RowSet::openEmpty() {
    if (active_) {
        return;
    }
    take(provider_.columnsOf(commandText_), {});
}

void RowSet::openPacked(const PackedRows& packed) {
    if (active_) {
        return;
    }
    // Later changes are built from the command text, so rows packed from another statement would
    // be matched with the wrong one.
    if (packed.plainText() != commandText_) {
        throw Error("The packed rows are not those of the statement \"" + commandText_ + "\"");
    }
    ResultSet result = packed.unpack(provider_.open(packed.blockText(), params_));
    take(std::move(result.columns), std::move(result.rows));
}

void RowSet::take(std::vector<Column> columns, std::vector<std::vector<Value>> rows) {
    columns_ = std::move(columns);
    // Adding and removing at the end of a deque leaves the other elements in place. Going from
    // five columns to three, references to the first three fields stay valid, though they may now
    // name other columns.
    while (fields_.size() > columns_.size()) {
        fields_.pop_back();
    }
    while (fields_.size() < columns_.size()) {
        fields_.emplace_back(*this, fields_.size());
    }
    clearRows();
    rows_.reserve(rows.size());
    for (auto& values : rows) {
        rows_.push_back(Row{std::move(values), {}, State::Fetched, 0});
    }
    deleted_.clear();
    current_ = 0;
    bof_ = true;
    eof_ = rows_.empty();
    mode_ = Mode::Browse;
    active_ = true;
}

bool RowSet::sortByInteger(std::string_view column) {
    requireActive();
    requireNoChanges();
    const std::size_t index = columnIndex(column);
    const bool integers = std::all_of(rows_.begin(), rows_.end(), [index](const Row& row) {
        return row.fetched[index].isNull() || row.fetched[index].kind() == Value::Kind::Integer;
    });
    if (!integers) {
        return false;
    }
    // A strict ordering with nulls first: nothing comes before a null, and two nulls count as
    // equal. Reading `fetched` is enough because requireNoChanges() has ruled out other values.
    const auto before = [index](const Row& a, const Row& b) {
        const Value& x = a.fetched[index];
        const Value& y = b.fetched[index];
        return y.isNull() ? false : x.isNull() || x.integer() < y.integer();
    };
    // Rows already in order are common enough to test for in one pass, which spares the sort and
    // its extra memory.
    if (!std::is_sorted(rows_.begin(), rows_.end(), before)) {
        std::stable_sort(rows_.begin(), rows_.end(), before);
    }
    first();
    return true;
}

void RowSet::forgetRows() {
    requireActive();
    clearRows();
    deleted_.clear();
    current_ = 0;
    eof_ = bof_ = true;
    mode_ = Mode::Browse;
}

int RowSet::recNo() const {
    return rows_.empty() ? 0 : static_cast<int>(current_) + 1;
}

void RowSet::next() {
    requireActive();
    post();
    // On a set of one row, next() leaves that row current but clears bof and sets eof.
    if (!rows_.empty()) {
        bof_ = false;
    }
    if (current_ + 1 < rows_.size()) {
        ++current_;
        eof_ = false;
    } else {
        eof_ = true;
    }
}

void RowSet::first() {
    requireActive();
    post();
    current_ = 0;
    bof_ = true;
    eof_ = rows_.empty();
}

void RowSet::last() {
    requireActive();
    post();
    eof_ = true;
    if (!rows_.empty()) {
        current_ = rows_.size() - 1;
        bof_ = false;
    }
}

void RowSet::append() {
    requireActive();
    post();
    Row row;
    row.current.assign(columns_.size(), Value());
    // The row joins rows_ at once and counts in recordCount() before it is posted. Until then its
    // order is 0, which keeps it out of the change list.
    row.state = State::Inserted;
    rows_.push_back(std::move(row));
    current_ = rows_.size() - 1;
    eof_ = bof_ = false;
    mode_ = Mode::Append;
}

void RowSet::edit() {
    // Returning here keeps Append mode for a new row; switching it to Edit would make post() skip
    // giving it an order, and it would not be sent.
    if (mode_ != Mode::Browse) {
        return;
    }
    currentRow(); // refuses when there is no row to edit
    mode_ = Mode::Edit;
}

void RowSet::validate(const Row& row) const {
    const std::vector<Value>& values = row.values();
    for (std::size_t i = 0; i < columns_.size(); ++i) {
        const Column& column = columns_[i];
        const Value& value = values[i];
        const bool isText = value.kind() == Value::Kind::Text;
        // An empty text counts as missing in a mandatory column of declared length, and so does
        // one of blanks alone, since setString() has trimmed it to nothing.
        if (!column.nullable &&
            (value.isNull() || (column.isDeclaredText() && isText && value.text().empty()))) {
            throw Error("Field '" + column.name + "' must have a value");
        }
        if (column.isDeclaredText() && isText) {
            // Characters and bytes are limited separately, because in a multi-byte character set a
            // text can be within one limit and beyond the other.
            const std::size_t characters = column.characterCount(value.text());
            if (characters > column.charLength || value.text().size() > column.length) {
                throw Error("Field '" + column.name + "' holds at most " +
                            std::to_string(column.charLength) + " characters; the value has " +
                            std::to_string(characters));
            }
        }
    }
}

void RowSet::post() {
    if (mode_ == Mode::Browse) {
        return;
    }
    Row& row = currentRow();
    // Must come before anything is recorded: when it throws, the mode and the row's state are
    // untouched and the row can be corrected and posted again.
    validate(row);
    // A row inserted or modified earlier and edited again matches neither branch and keeps its
    // first order.
    if (mode_ == Mode::Append) {
        row.order = ++changeCounter_;
    } else if (row.state == State::Fetched && !row.current.empty()) {
        // Unchanged until this edit, so it began from the fetched values;
        // without values of its own it still holds them.
        if (row.current != row.fetched) {
            row.state = State::Modified;
            row.order = ++changeCounter_;
        } else {
            // Set to what it already held: keep one copy of the row, not two.
            row.dropCurrent();
        }
    }
    mode_ = Mode::Browse;
}

void RowSet::remove() {
    Row& row = currentRow();
    // Taken before the erase below changes the size.
    const bool wasLast = current_ + 1 == rows_.size();
    const bool pendingAppend = mode_ == Mode::Append;
    mode_ = Mode::Browse;
    // A row the server does not have yet is simply dropped, with no deletion to send.
    if (row.state != State::Inserted && !pendingAppend) {
        row.state = State::Deleted;
        // A row modified earlier keeps its place in the order, now as a deletion; its modification
        // is no longer sent.
        if (row.order == 0) {
            row.order = ++changeCounter_;
        }
        deleted_.push_back(std::move(row));
    }
    rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(current_));
    if (rows_.empty()) {
        current_ = 0;
        eof_ = bof_ = true;
        return;
    }
    if (current_ >= rows_.size()) {
        current_ = rows_.size() - 1;
    }
    // Removing the last of three rows makes the second current but sets eof, so a loop that
    // removes rows until eof ends. Removing the first keeps the index at 0, which is now the
    // following row.
    eof_ = wasLast;
    bof_ = false;
}

Field& RowSet::field(int index) {
    if (index < 0 || static_cast<std::size_t>(index) >= columns_.size()) {
        throw Error("Field index " + std::to_string(index) + " out of range");
    }
    return fields_[static_cast<std::size_t>(index)];
}

std::size_t RowSet::columnIndex(std::string_view name) const {
    // Names are mostly given as the server spells them: those are found
    // without comparing letter by letter.
    for (std::size_t i = 0; i < columns_.size(); ++i) {
        if (columns_[i].name == name) {
            return i;
        }
    }
    // Reached when no column matches exactly, so an exact spelling wins over an earlier column
    // that differs in case.
    for (std::size_t i = 0; i < columns_.size(); ++i) {
        if (text::equalsIgnoringAsciiCase(columns_[i].name, name)) {
            return i;
        }
    }
    throw Error("Field '" + std::string(name) + "' not found");
}

Field& RowSet::fieldByName(std::string_view name) {
    return fields_[columnIndex(name)];
}

// The change points into the row without copying, so the row must stay in place while the provider
// uses it.
Change RowSet::changeOf(const Row& row) {
    switch (row.state) {
    case State::Inserted:
        return {Change::Kind::Insertion, nullptr, &row.current};
    case State::Modified:
        return {Change::Kind::Modification, &row.fetched, &row.current};
    case State::Deleted:
    case State::Fetched:
        break;
    }
    return {Change::Kind::Deletion, &row.fetched, nullptr};
}

std::vector<RowSet::Row*> RowSet::changeList() {
    std::vector<Row*> pending;
    const auto add = [&](Row& row) {
        // Leaves out an appended row not yet posted, and a modified row whose values were set back
        // to the fetched ones.
        const bool changed = (row.state == State::Inserted && row.order != 0) ||
                             (row.state == State::Modified && row.values() != row.fetched) ||
                             row.state == State::Deleted;
        if (changed) {
            pending.push_back(&row);
        }
    };
    for (Row& row : rows_) {
        add(row);
    }
    for (Row& row : deleted_) {
        add(row);
    }
    // Merges removals with the other changes: rows numbered 3 and 1 and a removal numbered 2 are
    // sent as 1, 2, 3.
    std::stable_sort(pending.begin(), pending.end(),
                     [](const Row* a, const Row* b) { return a->order < b->order; });
    return pending;
}

RowSet::ChangeCounts RowSet::pendingChanges() {
    requireActive();
    ChangeCounts counts;
    // Nothing is posted here, so an appended row still in editing is not counted.
    for (const Row* row : changeList()) {
        switch (row->state) {
        case State::Inserted:
            ++counts.insertions;
            break;
        case State::Modified:
            ++counts.modifications;
            break;
        case State::Deleted:
        case State::Fetched:
            ++counts.deletions;
            break;
        }
    }
    return counts;
}

std::vector<std::optional<SqlCommand>> RowSet::pendingStatements() {
    requireActive();
    // These pointers lead into rows_ and deleted_, which must not grow or shrink until the
    // provider has asked for its last change.
    const std::vector<Row*> pending = changeList();
    return provider_.statementsFor(commandText_, columns_, pending.size(),
                                   [&](std::size_t i) { return changeOf(*pending[i]); });
}

Value RowSet::unappliedValue(std::string_view column) const {
    const std::size_t index = columnIndex(column);
    // Before any failure the list is empty and the size test gives null. An unknown column name
    // still throws.
    return index < unapplied_.size() ? unapplied_[index] : Value::null();
}

int RowSet::applyUpdates(int maxErrors) {
    requireActive();
    // Posting comes first so that the row in editing is sent too; if it is refused, the error
    // leaves this method and nothing is sent.
    post();
    const std::vector<Row*> pending = changeList();
    if (pending.empty()) {
        return 0;
    }
    const ApplyResult result = provider_.apply(
        commandText_, columns_, pending.size(),
        [&](std::size_t i) { return changeOf(*pending[i]); }, maxErrors);
    // The values are copied, so they outlast later edits and close(). An apply without failures
    // leaves them as they were.
    if (result.failed > 0) {
        applyFailure_ = result.reason;
        const auto unapplied = std::find(result.applied.begin(), result.applied.end(), false);
        const Row& row = *pending[static_cast<std::size_t>(unapplied - result.applied.begin())];
        unappliedDeleted_ = row.state == State::Deleted;
        unapplied_ = unappliedDeleted_ ? row.fetched : row.values();
    }

    // Applied rows count as fetched from now on.
    for (std::size_t i = 0; i < pending.size(); ++i) {
        if (!result.applied[i]) {
            continue;
        }
        Row& row = *pending[i];
        row.order = 0;
        if (row.state == State::Deleted) {
            row.state = State::Fetched; // gone from the table: dropped below
            continue;
        }
        // For an inserted row this fills `fetched` for the first time, so its next change is sent
        // as a modification or deletion.
        if (!row.current.empty()) {
            row.fetched = std::move(row.current);
        }
        row.current.clear();
        row.state = State::Fetched;
    }
    // Erasing waits until the loop is done, because it moves the remaining deleted rows and
    // `pending` points at them.
    std::erase_if(deleted_, [](const Row& row) { return row.state == State::Fetched; });
    // Rows whose values went back to the fetched ones have nothing left to send.
    for (Row& row : rows_) {
        // changeList() skipped these rows, so the loop above did not reset them. With order 0
        // their next change takes a new place in the list.
        if (row.state == State::Modified && row.values() == row.fetched) {
            row.dropCurrent();
            row.state = State::Fetched;
            row.order = 0;
        }
    }
    return result.failed;
}

} // namespace db
