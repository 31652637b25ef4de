#pragma once
// The watch server setting taken apart for the resolver.
#include <string>
#include <string_view>

namespace orvane {

struct WatchHostPort {
    std::string host;  // an IPv6 literal without its brackets
    std::string port;
};

// "host", "host:port", "[v6]" or "[v6]:port"; the port is 443 when none is given. A bare IPv6
// literal (more than one colon, no brackets) is taken whole as the host.
WatchHostPort split_watch_address(std::string_view server);

}  // namespace orvane
