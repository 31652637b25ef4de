#include "remote_watch/watch_address.hpp"

namespace orvane {
namespace {

constexpr std::string_view default_port = "443";

}  // namespace

WatchHostPort split_watch_address(std::string_view server) {
    if (server.starts_with('[')) {
        const auto close = server.find(']');
        if (close != std::string_view::npos) {
            const auto rest = server.substr(close + 1);
            const auto port = rest.starts_with(':') ? rest.substr(1) : default_port;
            return {std::string(server.substr(1, close - 1)), std::string(port)};
        }
    }
    const auto colon = server.rfind(':');
    if (colon == std::string_view::npos || server.find(':') != colon)
        return {std::string(server), std::string(default_port)};
    return {std::string(server.substr(0, colon)), std::string(server.substr(colon + 1))};
}

}  // namespace orvane
