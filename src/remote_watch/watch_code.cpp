#include "remote_watch/watch_code.hpp"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>

namespace orvane {

Result<std::string> make_connection_code() {
    std::array<std::uint8_t, connection_code_bytes> bytes{};
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        const auto got = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return fail(std::string("无法取得随机数：") + std::strerror(errno));
        filled += static_cast<std::size_t>(got);
    }
    static constexpr char digits[] = "0123456789abcdef";
    std::string code;
    code.reserve(bytes.size() * 2);
    for (const auto byte : bytes) {
        code.push_back(digits[byte >> 4]);
        code.push_back(digits[byte & 0x0F]);
    }
    return code;
}

}  // namespace orvane
