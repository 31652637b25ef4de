#include "remote_watch/watch_greeting.hpp"

#include <nlohmann/json.hpp>
#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>

#include <optional>

namespace orvane {

struct WatchServerKey::Key {
    EVP_PKEY* pkey = nullptr;
    ~Key() { EVP_PKEY_free(pkey); }
};

namespace {

constexpr std::size_t point_size = 33;
constexpr std::size_t coordinate_size = 32;
constexpr std::string_view client_tag = "orvane";

std::string openssl_error(std::string_view stage) {
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    std::string out(stage);
    if (code != 0) {
        char text[256];
        ERR_error_string_n(code, text, sizeof text);
        out += ": ";
        out += text;
    }
    return out;
}

// Just enough DER to take apart the SEQUENCE { x, y, C3, C2 } OpenSSL writes.
class DerReader {
public:
    explicit DerReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    std::optional<std::span<const std::uint8_t>> take(std::uint8_t tag) {
        if (bytes_.size() < 2 || bytes_[0] != tag) return std::nullopt;
        std::size_t length = bytes_[1];
        std::size_t header = 2;
        if (length & 0x80) {
            const std::size_t count = length & 0x7f;
            if (count == 0 || count > 4 || bytes_.size() < 2 + count) return std::nullopt;
            length = 0;
            for (std::size_t i = 0; i < count; ++i) length = (length << 8) | bytes_[2 + i];
            header += count;
        }
        if (bytes_.size() - header < length) return std::nullopt;
        auto content = bytes_.subspan(header, length);
        bytes_ = bytes_.subspan(header + length);
        return content;
    }

private:
    std::span<const std::uint8_t> bytes_;
};

// A DER INTEGER as a fixed-width big-endian coordinate.
std::optional<WatchBytes> coordinate(std::span<const std::uint8_t> integer) {
    while (!integer.empty() && integer[0] == 0) integer = integer.subspan(1);
    if (integer.size() > coordinate_size) return std::nullopt;
    WatchBytes out(coordinate_size - integer.size(), 0);
    out.insert(out.end(), integer.begin(), integer.end());
    return out;
}

Result<WatchBytes> c1c3c2_from_der(std::span<const std::uint8_t> der) {
    DerReader outer(der);
    auto sequence = outer.take(0x30);
    if (!sequence) return fail("unexpected ciphertext layout");
    DerReader fields(*sequence);
    auto x_int = fields.take(0x02);
    auto y_int = fields.take(0x02);
    auto c3 = fields.take(0x04);
    auto c2 = fields.take(0x04);
    if (!x_int || !y_int || !c3 || !c2) return fail("unexpected ciphertext layout");
    auto x = coordinate(*x_int);
    auto y = coordinate(*y_int);
    if (!x || !y) return fail("unexpected ciphertext layout");
    WatchBytes out;
    out.reserve(point_size + c3->size() + c2->size());
    out.push_back((y->back() & 1) ? 0x03 : 0x02);
    out.insert(out.end(), x->begin(), x->end());
    out.insert(out.end(), c3->begin(), c3->end());
    out.insert(out.end(), c2->begin(), c2->end());
    return out;
}

}  // namespace

Result<WatchServerKey> WatchServerKey::parse(std::span<const std::uint8_t> compressed_point) {
    if (compressed_point.size() != point_size || (compressed_point[0] != 2 && compressed_point[0] != 3))
        return fail("the watch server key is not a compressed point");
    OSSL_PARAM_BLD* build = OSSL_PARAM_BLD_new();
    OSSL_PARAM* params = nullptr;
    EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_from_name(nullptr, "SM2", nullptr);
    auto key = std::make_shared<Key>();
    const bool made =
        build && context && OSSL_PARAM_BLD_push_utf8_string(build, OSSL_PKEY_PARAM_GROUP_NAME, "SM2", 0) &&
        OSSL_PARAM_BLD_push_octet_string(build, OSSL_PKEY_PARAM_PUB_KEY, compressed_point.data(),
                                         compressed_point.size()) &&
        (params = OSSL_PARAM_BLD_to_param(build)) && EVP_PKEY_fromdata_init(context) > 0 &&
        EVP_PKEY_fromdata(context, &key->pkey, EVP_PKEY_PUBLIC_KEY, params) > 0;
    OSSL_PARAM_free(params);
    OSSL_PARAM_BLD_free(build);
    EVP_PKEY_CTX_free(context);
    if (!made) return fail(openssl_error("the watch server key is not a point of the curve"));
    return WatchServerKey(std::move(key));
}

Result<WatchBytes> WatchServerKey::encrypt(std::span<const std::uint8_t> plain) const {
    EVP_PKEY_CTX* context = EVP_PKEY_CTX_new(key_->pkey, nullptr);
    std::size_t length = 0;
    WatchBytes der;
    bool done = context && EVP_PKEY_encrypt_init(context) > 0 &&
                EVP_PKEY_encrypt(context, nullptr, &length, plain.data(), plain.size()) > 0;
    if (done) {
        der.resize(length);
        done = EVP_PKEY_encrypt(context, der.data(), &length, plain.data(), plain.size()) > 0;
        der.resize(length);
    }
    EVP_PKEY_CTX_free(context);
    if (!done) return fail(openssl_error("SM2 encryption failed"));
    return c1c3c2_from_der(der);
}

std::string registration_text(std::string_view token) {
    // The object type keeps its keys sorted.
    const nlohmann::json registration = {
        {"producer", true}, {"token", std::string(token)}, {"uname", "orvane"}};
    return registration.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string watch_greeting(std::uint32_t nonce) {
    return std::string(client_tag) + "_" + std::to_string(nonce);
}

}  // namespace orvane
