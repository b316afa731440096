#include "Relay.h"

#include <cstdlib>
#include <deque>
#include <list>
#include <stdexcept>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace bench {

namespace {

using Clock = std::chrono::steady_clock;

// The longest the loop sleeps, so that it notices when it is to stop.
constexpr std::chrono::milliseconds kLongestWait{50};

// Takes the port in host order. Port 0 lets the system choose a free one when binding.
sockaddr_in loopback(std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// Turns off the batching of small writes, which would add waits of its own to the chosen delay.
void noDelay(int fd) {
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

// One send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a write to a closed
// peer into an error return instead of a SIGPIPE that would end the process.
bool sendAll(int fd, const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) {
            return false;
        }
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

struct Chunk {
    Clock::time_point due;
    std::string bytes;
};

// One client connection and its connection to the server.
struct Pair {
    int client = -1;
    int server = -1;
    std::deque<Chunk> toServer;
    std::deque<Chunk> toClient;
    bool serverSpokeLast = true;
    bool closed = false;
    // The round trip its client's last bytes belong to.
    std::uint64_t roundTrip = 0;
    std::uint64_t id = 0;

    // Closes both descriptors, so a pair must not be copied. The list builds each one in place and
    // never moves it.
    ~Pair() {
        if (client >= 0) {
            ::close(client);
        }
        if (server >= 0) {
            ::close(server);
        }
    }
};

} // namespace

Relay::Relay(std::uint16_t serverPort, std::chrono::microseconds oneWayDelay)
    : serverPort_(serverPort), delay_(oneWayDelay) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = loopback(0);
    socklen_t length = sizeof address;
    if (listener_ < 0 ||
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 16) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (listener_ >= 0) {
            ::close(listener_);
        }
        throw std::runtime_error("the relay cannot listen");
    }
    port_ = ntohs(address.sin_port);
    if (const char* path = std::getenv("PALDRIN_RELAY_DUMP"); path != nullptr && *path != 0) {
        dump_ = std::fopen(path, "ab");
    }
    thread_ = std::thread([this] { run(); });
}

Relay::~Relay() {
    stop_ = true;
    thread_.join();
    ::close(listener_);
    if (dump_ != nullptr) {
        std::fclose(dump_);
    }
}

void Relay::dump(char kind, std::uint64_t connection, std::uint64_t roundTrip, const char* data,
                 std::size_t size) {
    if (dump_ == nullptr) {
        return;
    }
    const std::lock_guard<std::mutex> hold(dumpLock_);
    const std::uint64_t header[3] = {connection, roundTrip, size};
    std::fputc(kind, dump_);
    std::fwrite(header, sizeof header, 1, dump_);
    std::fwrite(data, 1, size, dump_);
    std::fflush(dump_);
}

Relay::Counts Relay::counts() const {
    return {answered_.load(), toServer_.load(), toClient_.load()};
}

void Relay::resetCounts() {
    answered_ = 0;
    toServer_ = 0;
    toClient_ = 0;
    dump('R', 0, 0, nullptr, 0);
}

void Relay::run() {
    std::list<Pair> pairs;
    std::vector<char> buffer(1 << 16);
    std::uint64_t connections = 0;
    while (!stop_) {
        if (frozen_) {
            std::this_thread::sleep_for(kLongestWait);
            continue;
        }
        // Send what is due; find when the next chunk will be.
        auto next = Clock::now() + kLongestWait;
        for (Pair& pair : pairs) {
            const auto flush = [&](std::deque<Chunk>& queue, int fd) {
                while (!queue.empty() && queue.front().due <= Clock::now()) {
                    if (!sendAll(fd, queue.front().bytes)) {
                        pair.closed = true;
                    }
                    queue.pop_front();
                }
                if (!queue.empty()) {
                    next = std::min(next, queue.front().due);
                }
            };
            flush(pair.toServer, pair.server);
            flush(pair.toClient, pair.client);
        }
        pairs.remove_if([](const Pair& pair) {
            return pair.closed && pair.toServer.empty() && pair.toClient.empty();
        });

        std::vector<pollfd> fds{{listener_, POLLIN, 0}};
        for (const Pair& pair : pairs) {
            const short events = pair.closed ? 0 : POLLIN;
            fds.push_back({pair.client, events, 0});
            fds.push_back({pair.server, events, 0});
        }
        const auto wait = std::max(next - Clock::now(), Clock::duration::zero());
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(wait).count();
        const timespec timeout{static_cast<time_t>(ns / 1000000000),
                               static_cast<long>(ns % 1000000000)};
        if (::ppoll(fds.data(), fds.size(), &timeout, nullptr) <= 0) {
            continue;
        }

        std::size_t at = 1;
        for (Pair& pair : pairs) {
            for (const bool fromClient : {true, false}) {
                const pollfd& fd = fds[at++];
                if (!(fd.revents & (POLLIN | POLLHUP | POLLERR))) {
                    continue;
                }
                const ssize_t n = ::recv(fd.fd, buffer.data(), buffer.size(), 0);
                if (n <= 0) {
                    pair.closed = true;
                    continue;
                }
                Chunk chunk{Clock::now() + delay_,
                            std::string(buffer.data(), static_cast<std::size_t>(n))};
                if (!fromClient && freezeAfter_ > 0 && clientMessages_ >= freezeAfter_) {
                    frozen_ = true;
                }
                if (frozen_) {
                    // Lost: the network has gone silent.
                    continue;
                }
                if (fromClient) {
                    if (pair.serverSpokeLast) {
                        pair.roundTrip = ++requests_;
                        ++clientMessages_;
                        if (hook_) {
                            hook_(pair.roundTrip);
                        }
                    }
                    pair.serverSpokeLast = false;
                    toServer_ += static_cast<std::uint64_t>(n);
                    dump('C', pair.id, pair.roundTrip, buffer.data(), static_cast<std::size_t>(n));
                    pair.toServer.push_back(std::move(chunk));
                } else if (cutAnswerTo_ != 0 && pair.roundTrip == cutAnswerTo_) {
                    pair.closed = true;
                    pair.toClient.clear();
                } else {
                    if (!pair.serverSpokeLast) {
                        ++answered_;
                    }
                    pair.serverSpokeLast = true;
                    toClient_ += static_cast<std::uint64_t>(n);
                    dump('S', pair.id, pair.roundTrip, buffer.data(), static_cast<std::size_t>(n));
                    pair.toClient.push_back(std::move(chunk));
                }
            }
        }
        if (fds[0].revents & POLLIN) {
            const int client = ::accept(listener_, nullptr, nullptr);
            if (client >= 0) {
                Pair& pair = pairs.emplace_back();
                pair.client = client;
                pair.id = ++connections;
                pair.server = ::socket(AF_INET, SOCK_STREAM, 0);
                const sockaddr_in server = loopback(serverPort_);
                if (pair.server < 0 ||
                    ::connect(pair.server, reinterpret_cast<const sockaddr*>(&server),
                              sizeof server) != 0) {
                    pair.closed = true;
                }
                noDelay(pair.client);
                noDelay(pair.server);
            }
        }
    }
}

} // namespace bench
