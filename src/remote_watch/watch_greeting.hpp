#pragma once
// Registration with the watch server: the connection code in clear text over TLS, then a
// greeting only the server can read, encrypted under its SM2 key.
#include "remote_watch/watch_frames.hpp"
#include "platform/result.hpp"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace orvane {

// The server's public key, parsed once from its 33-byte compressed point.
class WatchServerKey {
public:
    static Result<WatchServerKey> parse(std::span<const std::uint8_t> compressed_point);

    // C1 (33-byte compressed point) ‖ C3 (32-byte SM3 hash) ‖ C2, with SM3 in the key derivation.
    Result<WatchBytes> encrypt(std::span<const std::uint8_t> plain) const;

    struct Key;

private:
    explicit WatchServerKey(std::shared_ptr<Key> key) : key_(std::move(key)) {}
    std::shared_ptr<Key> key_;
};

// {"producer":true,"token":...,"uname":"orvane"}, compact with the keys in sorted order.
std::string registration_text(std::string_view token);

// The client tag, "_" and `nonce` in decimal.
std::string watch_greeting(std::uint32_t nonce);

}  // namespace orvane
