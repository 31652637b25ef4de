#include "telnet_client/telnet_error.hpp"
#include "platform/overloaded.hpp"

#include <fmt/format.h>

namespace telnet {


std::string TelnetError::text() const {
    return std::visit(orvane::Overloaded{
                          [](const telnet_errors::Io& e) { return fmt::format("IO错误: {}", e.cause.message()); },
                          [](const telnet_errors::ConnectionTimeout& e) {
                              return fmt::format("连接到{}超时: {}秒", e.address, e.seconds);
                          },
                          [](const telnet_errors::ReadTimeout& e) {
                              return fmt::format("等待读通道就绪超时: {}秒", e.seconds);
                          },
                      },
                      kind);
}

std::string TelnetError::debug() const {
    return std::visit(orvane::Overloaded{
                          [](const telnet_errors::Io& e) {
                              return fmt::format("Io({}: {})", e.cause.value(), e.cause.message());
                          },
                          [](const telnet_errors::ConnectionTimeout& e) {
                              return fmt::format("ConnectionTimeout(\"{}\", {})", e.address, e.seconds);
                          },
                          [](const telnet_errors::ReadTimeout& e) { return fmt::format("ReadTimeout({})", e.seconds); },
                      },
                      kind);
}

TelnetError io_error(boost::system::error_code cause) { return {telnet_errors::Io{cause}}; }

TelnetError connection_timeout(const std::string& host, std::uint16_t port, std::uint64_t seconds) {
    return {telnet_errors::ConnectionTimeout{fmt::format(" {}:{} ", host, port), seconds}};
}

}  // namespace telnet
