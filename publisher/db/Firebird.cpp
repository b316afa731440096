/*
 * Reaches the client library through one entry point looked up at run time, and turns its status
 * objects into db::Error. master and util fetch their interface on the first call and keep it;
 * util depends on master, and toError on util.
 */
#include "db/Firebird.h"

#include "platform/ClientLibrary.h"

#include <vector>

namespace db::fb {

Firebird::IMaster* master() {
    static Firebird::IMaster* const instance = [] {
        using Entry = decltype(&Firebird::fb_get_master_interface);
        const auto entry =
            reinterpret_cast<Entry>(platform::clientLibraryEntry("fb_get_master_interface"));
        return entry();
    }();
    return instance;
}

Firebird::IUtil* util() {
    static Firebird::IUtil* const instance = master()->getUtilInterface();
    return instance;
}

Error toError(const Firebird::IStatus* status) {
    std::vector<std::intptr_t> codes;
    const std::intptr_t* item = const_cast<Firebird::IStatus*>(status)->getErrors();
    while (item && *item != isc_arg_end) {
        const std::intptr_t tag = *item++;
        if (tag == isc_arg_gds) {
            codes.push_back(*item);
        }
        // A cstring argument takes two items, a length and a pointer, the other kinds one; a wrong
        // step would read a value as a tag.
        item += tag == isc_arg_cstring ? 2 : 1;
    }
    char buffer[2048];
    const unsigned length =
        util()->formatStatus(buffer, sizeof buffer, const_cast<Firebird::IStatus*>(status));
    std::string text(buffer, length);
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) {
        text.pop_back();
    }
    return Error(text.empty() ? std::string("Database error") : text, std::move(codes));
}

} // namespace db::fb
