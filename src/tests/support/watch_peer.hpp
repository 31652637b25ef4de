#pragma once
// A TLS WebSocket server on 127.0.0.1 that plays the watch server, with the test certificate. Its
// thread serves connections one after the other; the test looks at what each upgraded connection
// sent and speaks to the newest one.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace boost::asio::ssl {
class context;
}

namespace orvane::test {

struct WatchReceived {
    bool binary = false;
    std::string bytes;
};

class WatchPeer {
public:
    WatchPeer();
    ~WatchPeer();
    WatchPeer(const WatchPeer&) = delete;
    WatchPeer& operator=(const WatchPeer&) = delete;

    // "127.0.0.1:port", as the watch server setting names it.
    std::string address() const;
    // Client TLS settings that trust the test certificate.
    static std::shared_ptr<boost::asio::ssl::context> client_tls();

    // Upgraded connections so far.
    int connections() const;
    // What connection `index` (0 for the first) sent, in order.
    std::vector<WatchReceived> received(int index) const;
    // Whether the client of connection `index` ended it with a close frame.
    bool closed_by_client(int index) const;

    // Sends to the newest connection: one binary message, or a close frame.
    void send_binary(std::string bytes);
    void close();
    // While held, accepted connections wait before their TLS handshake.
    void hold_handshakes(bool hold);
    // While held, upgraded connections read nothing, so they answer no ping either.
    void hold_reads(bool hold);
    // Pings the client sent on connection `index`.
    int pings(int index) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace orvane::test
