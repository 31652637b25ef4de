#pragma once
// Peers that tests and benchmarks start; only ever on 127.0.0.1.
#include <sys/types.h>

#include <cstdint>
#include <string_view>

namespace testkit {

struct Listener {
    int socket = -1;  // -1 when listening failed
    std::uint16_t port = 0;
};

// A socket listening on 127.0.0.1 at a port the system picks; the caller closes it.
Listener listen_on_loopback(int backlog = 1);

// A port of 127.0.0.1 that was free a moment ago.
std::uint16_t free_loopback_port();

// Writes all of `bytes`; false once the peer has gone away.
bool send_all(int connection, std::string_view bytes);

// Debian's telnetd behind socat on 127.0.0.1:`port`, running /bin/cat in place of login;
// stopped with the object. socat listens a moment after it starts.
class Telnetd {
public:
    explicit Telnetd(std::uint16_t port);
    ~Telnetd();
    Telnetd(const Telnetd&) = delete;
    Telnetd& operator=(const Telnetd&) = delete;

    bool running() const { return pid_ > 0; }
    std::uint16_t port() const { return port_; }
    // Whether it accepts a connection within a few seconds.
    bool wait_until_listening() const;

private:
    std::uint16_t port_;
    pid_t pid_ = -1;
};

}  // namespace testkit
