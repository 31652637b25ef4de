#pragma once
#include <boost/system/error_code.hpp>

#include <cstdint>
#include <string>
#include <variant>

namespace telnet {

namespace telnet_errors {
struct Io {
    boost::system::error_code cause;
};
struct ConnectionTimeout {
    std::string address;  // " host:port "
    std::uint64_t seconds = 0;
};
struct ReadTimeout {
    std::uint64_t seconds = 0;
};
}  // namespace telnet_errors

struct TelnetError {
    std::variant<telnet_errors::Io, telnet_errors::ConnectionTimeout, telnet_errors::ReadTimeout> kind;

    // The text shown to the user.
    std::string text() const;
    // The variant name with its fields, for the log.
    std::string debug() const;
};

TelnetError io_error(boost::system::error_code cause);
TelnetError connection_timeout(const std::string& host, std::uint16_t port, std::uint64_t seconds);

}  // namespace telnet
