// Counts the round trips of a statement executed with its text, without a
// prepare of its own (IAttachment::execute), against prepare and execute,
// through the tests' relay.
//   bench_immediate_trips PORT PATH USER PASSWORD
#include "Relay.h"

#include <firebird/Interface.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using namespace Firebird;

// Reads the relay's counter just before and after each way of running the same block, so attaching
// and starting the transaction are not counted. Returns 2 for wrong arguments, 1 after printing a
// Firebird error, and 0 otherwise.
int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s PORT PATH USER PASSWORD\n", argv[0]);
        return 2;
    }
    IMaster* master = fb_get_master_interface();
    // This wrapper turns an error status into an FbException, so the calls below need no checks of
    // their own.
    ThrowStatusWrapper status(master->getStatus());
    // No delay is added, since only the number of trips matters here.
    bench::Relay relay(static_cast<std::uint16_t>(std::stoi(argv[1])),
                       std::chrono::microseconds(0));
    try {
        IXpbBuilder* dpb =
            master->getUtilInterface()->getXpbBuilder(&status, IXpbBuilder::DPB, nullptr, 0);
        dpb->insertString(&status, isc_dpb_user_name, argv[3]);
        dpb->insertString(&status, isc_dpb_password, argv[4]);
        // The target names the relay's own port, not the server's; attached directly, the traffic
        // would bypass the counter.
        const std::string target = "127.0.0.1/" + std::to_string(relay.port()) + ":" + argv[2];
        IAttachment* attachment = master->getDispatcher()->attachDatabase(
            &status, target.c_str(), dpb->getBufferLength(&status), dpb->getBuffer(&status));
        ITransaction* transaction = attachment->startTransaction(&status, 0, nullptr);

        IMetadataBuilder* in = master->getMetadataBuilder(&status, 1);
        // The added 1 marks the type as nullable, which is why the message carries a null
        // indicator.
        in->setType(&status, 0, SQL_LONG + 1);
        in->setLength(&status, 0, 4);
        IMessageMetadata* input = in->getMetadata(&status);
        IMetadataBuilder* out = master->getMetadataBuilder(&status, 1);
        out->setType(&status, 0, SQL_LONG + 1);
        out->setLength(&status, 0, 4);
        IMessageMetadata* output = out->getMetadata(&status);
        // Must match the message layout: a four-byte integer followed by a two-byte null
        // indicator, where 0 means that a value is present.
        struct {
            ISC_LONG value;
            short null;
        } inBuffer{41, 0}, outBuffer{0, 0};
        const char* block = "execute block (X integer = ?) returns (Y integer) as begin "
                            "Y = X + 1; suspend; end";

        auto before = relay.counts().roundTrips;
        // A statement length of 0 means that the text ends at its null byte, and 3 is the SQL
        // dialect. The input 41 must come back as 42.
        attachment->execute(&status, transaction, 0, block, 3, input, &inBuffer, output,
                            &outBuffer);
        std::printf("IAttachment::execute: %llu round trips, result %d\n",
                    static_cast<unsigned long long>(relay.counts().roundTrips - before),
                    static_cast<int>(outBuffer.value));

        before = relay.counts().roundTrips;
        IStatement* statement = attachment->prepare(&status, transaction, 0, block, 3, 0);
        const auto prepared = relay.counts().roundTrips - before;
        // A new input makes the expected result 100, so a leftover 42 in the shared output buffer
        // would be noticed.
        inBuffer.value = 99;
        statement->execute(&status, transaction, input, &inBuffer, output, &outBuffer);
        // The execute's share is the total less the prepare's: 3 trips in all with 1 for the
        // prepare print as 1 + 2.
        std::printf("prepare, then IStatement::execute: %llu + %llu round trips, result %d\n",
                    static_cast<unsigned long long>(prepared),
                    static_cast<unsigned long long>(relay.counts().roundTrips - before - prepared),
                    static_cast<int>(outBuffer.value));
        // The statement and the transaction belong to the attachment, so they are finished before
        // it is detached.
        statement->free(&status);
        transaction->commit(&status);
        attachment->detach(&status);
    } catch (const FbException& error) {
        char text[512];
        master->getUtilInterface()->formatStatus(text, sizeof text, error.getStatus());
        std::fprintf(stderr, "%s\n", text);
        return 1;
    }
    return 0;
}
