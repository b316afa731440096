#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <mutex>
#include <thread>

namespace bench {

// A TCP relay on 127.0.0.1 in front of a server port, for measuring a
// publisher as if the server were far away: every chunk is held for a chosen
// one-way delay in each direction. Counts round trips (a request of the
// client that the server answers: a last message that waits for no answer,
// such as the client's op_disconnect, costs no time and is not one) and the
// bytes of each direction. Runs on a thread of its own until destroyed.
class Relay {
public:
    Relay(std::uint16_t serverPort, std::chrono::microseconds oneWayDelay);
    ~Relay();
    Relay(const Relay&) = delete;
    Relay& operator=(const Relay&) = delete;

    std::uint16_t port() const { return port_; }

    struct Counts {
        std::uint64_t roundTrips = 0;
        std::uint64_t toServer = 0;
        std::uint64_t toClient = 0;
    };
    Counts counts() const;
    void resetCounts();

    // A frozen relay forwards nothing and accepts no connection, but closes
    // nothing either: a network that stops answering without a reset.
    void freeze() { frozen_ = true; }
    void thaw() { frozen_ = false; }
    // Freezes once the client has sent `messages` messages (the data it sends
    // between two answers of the server) and the server begins to answer the
    // last of them: that answer never reaches the client. 0 never freezes.
    void freezeAfterClientMessages(std::uint64_t messages) { freezeAfter_ = messages; }
    bool frozen() const { return frozen_; }

    // Called on the relay's thread as round trip `number` (from 1) begins,
    // before its first bytes go on: the client has all answers before it.
    // Every request is numbered, answered or not.
    // Set before the first connection.
    void onRoundTrip(std::function<void(std::uint64_t number)> hook) { hook_ = std::move(hook); }
    // The server's answer to round trip `number` is dropped, and that
    // connection closed at both ends as it arrives: the request reached the
    // server and was carried out, but the client never hears so. 0 for none.
    void cutAnswerTo(std::uint64_t number) { cutAnswerTo_ = number; }

private:
    void run();

    std::uint16_t serverPort_;
    std::chrono::microseconds delay_;
    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<bool> frozen_{false};
    std::atomic<std::uint64_t> freezeAfter_{0};
    // Of every connection, never reset.
    std::uint64_t clientMessages_ = 0;
    // Requests (data from the client that follows data from the server, or
    // opens a connection), never reset: the numbers of the hooks above.
    std::uint64_t requests_ = 0;
    std::atomic<std::uint64_t> answered_{0};
    std::atomic<std::uint64_t> toServer_{0};
    std::atomic<std::uint64_t> toClient_{0};
    std::function<void(std::uint64_t)> hook_;
    std::atomic<std::uint64_t> cutAnswerTo_{0};
    // PALDRIN_RELAY_DUMP: every chunk, with its direction, connection and
    // round trip, for decoding the protocol afterwards.
    void dump(char kind, std::uint64_t connection, std::uint64_t roundTrip, const char* data,
              std::size_t size);
    std::FILE* dump_ = nullptr;
    std::mutex dumpLock_;
    std::thread thread_;
};

} // namespace bench
