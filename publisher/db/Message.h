#pragma once

// Values in and out of the library's message buffers.

#include "db/Column.h"
#include "db/Firebird.h"
#include "db/Value.h"

#include <vector>

namespace db::fb {

// Where one item lies in a message and how it is encoded.
struct Item {
    unsigned type = Column::Null;
    int subType = 0;
    unsigned length = 0;
    int scale = 0;
    unsigned charSet = 0;
    unsigned offset = 0;
    unsigned nullOffset = 0;
};

std::vector<Item> itemsOf(Firebird::IMessageMetadata* metadata);

// The attachment and transaction through which BLOB values are read and
// written.
struct BlobContext {
    Firebird::IAttachment* attachment;
    Firebird::ITransaction* transaction;
};

Value decode(const unsigned char* message, const Item& item, const BlobContext& blobs);

// Whether `value` can be written into `item` as it stands; otherwise the
// item is described anew with the value's own type (see naturalItem).
bool fits(const Value& value, const Item& item);
// The type the value is sent as when it does not fit the described item.
Item naturalItem(const Value& value);

void encode(unsigned char* message, const Item& item, const Value& value, const BlobContext& blobs);

} // namespace db::fb
