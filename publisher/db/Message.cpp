/*
 * Converts between Value objects and the raw message buffers that Firebird reads and fills.
 * itemsOf turns the library's metadata into Items, whose offsets tell decode and encode where a
 * value and its null indicator lie. For a parameter, fits tells whether the described Item can
 * take the value and naturalItem supplies a replacement type; encode checks neither size nor range
 * itself, so it relies on that choice having been made. A BLOB's message field holds only an id,
 * and its content travels separately through the attachment and transaction in BlobContext.
 */
#include "db/Message.h"

#include <cstring>
#include <limits>

namespace db::fb {

namespace {

// With the two-byte length in front, a text of this size takes 32767 bytes in the message.
constexpr unsigned kMaxVarying = 32765;
constexpr unsigned kSegmentSize = 32768;

// Copying the bytes avoids reading through a cast pointer, which would need `at` to be aligned for
// T.
template <class T> T load(const unsigned char* at) {
    T value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

// T also sets how many bytes are written, so callers cast the value to the field's exact width
// first.
template <class T> void store(unsigned char* at, T value) {
    std::memcpy(at, &value, sizeof value);
}

std::string readBlob(const ISC_QUAD& id, const BlobContext& blobs) {
    Status status;
    Ref<Firebird::IBlob> blob(blobs.attachment->openBlob(&status, blobs.transaction,
                                                         const_cast<ISC_QUAD*>(&id), 0, nullptr));
    std::string result;
    std::vector<char> segment(kSegmentSize);
    for (;;) {
        unsigned read = 0;
        const int code =
            blob->getSegment(&status, static_cast<unsigned>(segment.size()), segment.data(), &read);
        if (code == Firebird::IStatus::RESULT_NO_DATA) {
            break;
        }
        // Only `read` bytes are valid. A segment longer than the buffer arrives in several pieces,
        // which are joined here like separate segments.
        result.append(segment.data(), read);
    }
    blob->close(&status);
    // A successful close also releases the interface, so the holder must give up its pointer
    // rather than release it again.
    blob.release();
    return result;
}

ISC_QUAD writeBlob(const std::string& bytes, const BlobContext& blobs) {
    Status status;
    ISC_QUAD id{};
    Ref<Firebird::IBlob> blob(
        blobs.attachment->createBlob(&status, blobs.transaction, &id, 0, nullptr));
    // 70000 bytes go out as 32768, 32768 and 4464. Empty text writes no segment but still yields a
    // BLOB id, so it stays distinct from null.
    for (std::size_t at = 0; at < bytes.size(); at += kSegmentSize) {
        const auto size =
            static_cast<unsigned>(std::min<std::size_t>(kSegmentSize, bytes.size() - at));
        blob->putSegment(&status, size, bytes.data() + at);
    }
    blob->close(&status);
    blob.release();
    return id;
}

bool inRange(std::int64_t value, unsigned type) {
    switch (type) {
    case Column::Short:
        return value >= std::numeric_limits<std::int16_t>::min() &&
               value <= std::numeric_limits<std::int16_t>::max();
    case Column::Long:
        return value >= std::numeric_limits<std::int32_t>::min() &&
               value <= std::numeric_limits<std::int32_t>::max();
    case Column::Boolean:
        return value == 0 || value == 1;
    // Every value fits Int64; a type that is not an integer type takes none.
    default:
        return type == Column::Int64;
    }
}

} // namespace

std::vector<Item> itemsOf(Firebird::IMessageMetadata* metadata) {
    Status status;
    const unsigned count = metadata->getCount(&status);
    std::vector<Item> items(count);
    for (unsigned i = 0; i < count; ++i) {
        Item& item = items[i];
        // The lowest bit of a Firebird type code only marks the item as nullable. Clearing it
        // turns 449 into 448, so one case label serves both.
        item.type = metadata->getType(&status, i) & ~1u;
        item.subType = metadata->getSubType(&status, i);
        item.length = metadata->getLength(&status, i);
        item.scale = metadata->getScale(&status, i);
        item.charSet = metadata->getCharSet(&status, i);
        item.offset = metadata->getOffset(&status, i);
        item.nullOffset = metadata->getNullOffset(&status, i);
    }
    return items;
}

Value decode(const unsigned char* message, const Item& item, const BlobContext& blobs) {
    // The indicator comes first because the data bytes of a null mean nothing; a null BLOB is thus
    // never opened, and a null of an unsupported type does not throw.
    if (load<std::int16_t>(message + item.nullOffset) != 0) {
        return Value::null();
    }
    const unsigned char* at = message + item.offset;
    switch (item.type) {
    case Column::Varying:
        return Value(std::string(reinterpret_cast<const char*>(at) + 2, load<std::uint16_t>(at)));
    case Column::Text:
        // A CHAR keeps its padding: "ab" in a five-byte field comes back with three trailing
        // spaces.
        return Value(std::string(reinterpret_cast<const char*>(at), item.length));
    case Column::Short:
        return Value(std::int64_t{load<std::int16_t>(at)});
    case Column::Long:
        return Value(std::int64_t{load<std::int32_t>(at)});
    // Integers are returned unscaled: 12.34 in a column of scale -2 comes out as 1234, and encode
    // likewise writes the integer as given.
    case Column::Int64:
        return Value(load<std::int64_t>(at));
    case Column::Boolean:
        return Value(std::int64_t{*at != 0});
    case Column::Float:
        return Value(double{load<float>(at)});
    case Column::Double:
    case Column::DFloat:
        return Value(load<double>(at));
    case Column::Timestamp:
        return Value(Timestamp{load<std::int32_t>(at), load<std::uint32_t>(at + 4)});
    case Column::TypeDate:
        return Value(Timestamp{load<std::int32_t>(at), 0});
    case Column::TypeTime:
        return Value(Timestamp{0, load<std::uint32_t>(at)});
    case Column::Blob:
        return Value(readBlob(load<ISC_QUAD>(at), blobs));
    case Column::Null:
        return Value::null();
    default:
        throw Error("Columns of type " + std::to_string(item.type) + " are not supported");
    }
}

// Goes by the value's kind, then by range or by length in bytes. Null fits everything because
// encode then writes only the indicator. A timestamp also fits a date or a time item, where encode
// stores just the matching half.
bool fits(const Value& value, const Item& item) {
    switch (value.kind()) {
    case Value::Kind::Unassigned:
    case Value::Kind::Null:
        return true;
    case Value::Kind::Integer:
        return item.type == Column::Boolean
                   ? item.scale == 0 && inRange(value.integer(), item.type)
                   : (item.type == Column::Short || item.type == Column::Long ||
                      item.type == Column::Int64) &&
                         inRange(value.integer(), item.type);
    case Value::Kind::Float:
        return item.type == Column::Float || item.type == Column::Double ||
               item.type == Column::DFloat;
    case Value::Kind::Text:
        return item.type == Column::Blob ||
               ((item.type == Column::Varying || item.type == Column::Text) &&
                value.text().size() <= item.length);
    case Value::Kind::Timestamp:
        return item.type == Column::Timestamp || item.type == Column::TypeDate ||
               item.type == Column::TypeTime;
    }
    return false;
}

// Leaves the offsets at 0, so they must be filled in from a message layout before encode uses the
// item. A null value keeps the default Null type.
Item naturalItem(const Value& value) {
    Item item;
    switch (value.kind()) {
    case Value::Kind::Integer:
        item.type = Column::Int64;
        item.length = 8;
        break;
    case Value::Kind::Float:
        item.type = Column::Double;
        item.length = 8;
        break;
    case Value::Kind::Text:
        // Text of 32765 bytes is still sent inline; one byte more makes it a BLOB. The full length
        // is declared whatever the text's size, so all inline texts get the same description.
        if (value.text().size() <= kMaxVarying) {
            item.type = Column::Varying;
            item.length = kMaxVarying;
        } else {
            item.type = Column::Blob;
            // Subtype 1 marks a text BLOB; the length of 8 below is that of its id, not of the
            // content.
            item.subType = 1;
            item.length = 8;
        }
        break;
    case Value::Kind::Timestamp:
        item.type = Column::Timestamp;
        item.length = 8;
        break;
    default:
        break;
    }
    return item;
}

void encode(unsigned char* message, const Item& item, const Value& value,
            const BlobContext& blobs) {
    if (value.isNull()) {
        // Any nonzero indicator reads back as null in decode. The data bytes keep whatever they
        // held.
        store<std::int16_t>(message + item.nullOffset, -1);
        return;
    }
    store<std::int16_t>(message + item.nullOffset, 0);
    unsigned char* at = message + item.offset;
    switch (item.type) {
    case Column::Varying:
        store<std::uint16_t>(at, static_cast<std::uint16_t>(value.text().size()));
        std::memcpy(at + 2, value.text().data(), value.text().size());
        break;
    case Column::Text:
        std::memcpy(at, value.text().data(), value.text().size());
        // CHAR has no length prefix, so the rest of the field is filled with spaces. The text must
        // not exceed item.length, or the unsigned subtraction would wrap to a huge count.
        std::memset(at + value.text().size(), ' ', item.length - value.text().size());
        break;
    case Column::Short:
        // The cast drops high bits silently; the range check in fits is what keeps the value
        // intact.
        store(at, static_cast<std::int16_t>(value.integer()));
        break;
    case Column::Long:
        store(at, static_cast<std::int32_t>(value.integer()));
        break;
    case Column::Int64:
        store(at, value.integer());
        break;
    case Column::Boolean:
        *at = value.integer() != 0;
        break;
    case Column::Float:
        store(at, static_cast<float>(value.floating()));
        break;
    case Column::Double:
    case Column::DFloat:
        store(at, value.floating());
        break;
    case Column::Timestamp:
        // Same layout as decode reads: the date in the first four bytes, the time in the next
        // four.
        store(at, value.timestamp().date);
        store(at + 4, value.timestamp().time);
        break;
    case Column::TypeDate:
        store(at, value.timestamp().date);
        break;
    case Column::TypeTime:
        store(at, value.timestamp().time);
        break;
    case Column::Blob:
        // The content is written before the message is sent, and the id must be used in the
        // transaction that created the BLOB.
        store(at, writeBlob(value.text(), blobs));
        break;
    default:
        throw Error("Parameters of type " + std::to_string(item.type) + " are not supported");
    }
}

} // namespace db::fb
