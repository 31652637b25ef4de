#include "remote_watch/watch_greeting.hpp"

#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>

#include <memory>

namespace {

using namespace orvane;

struct PkeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

// A key pair the test plays the server with.
struct ServerKeys {
    Pkey pair{EVP_PKEY_Q_keygen(nullptr, nullptr, "SM2")};

    // 04 ‖ x ‖ y becomes 02 or 03 (by the parity of y) ‖ x.
    WatchBytes compressed_public() const {
        WatchBytes point(65);
        std::size_t length = 0;
        EVP_PKEY_get_octet_string_param(pair.get(), OSSL_PKEY_PARAM_ENCODED_PUBLIC_KEY, point.data(),
                                        point.size(), &length);
        if (length != 65 || point[0] != 4) return {};
        WatchBytes compressed(point.begin(), point.begin() + 33);
        compressed[0] = (point[64] & 1) ? 3 : 2;
        return compressed;
    }
};

void append_der(WatchBytes& out, std::uint8_t tag, std::span<const std::uint8_t> content) {
    out.push_back(tag);
    if (content.size() < 128) {
        out.push_back(static_cast<std::uint8_t>(content.size()));
    } else {
        out.push_back(0x82);
        out.push_back(static_cast<std::uint8_t>(content.size() >> 8));
        out.push_back(static_cast<std::uint8_t>(content.size()));
    }
    out.insert(out.end(), content.begin(), content.end());
}

WatchBytes der_integer(const BIGNUM* value) {
    WatchBytes bytes(BN_num_bytes(value));
    BN_bn2bin(value, bytes.data());
    if (bytes.empty() || bytes[0] & 0x80) bytes.insert(bytes.begin(), 0);
    WatchBytes out;
    append_der(out, 0x02, bytes);
    return out;
}

// What the server does: C1 C3 C2 back into OpenSSL's DER, then decrypted with the private key.
std::optional<std::string> server_decrypts(const ServerKeys& keys, std::span<const std::uint8_t> cipher) {
    auto c1 = WatchServerKey::parse(cipher.first(33));
    if (!c1) return std::nullopt;
    // The point's coordinates, read through a key made of it.
    WatchBytes c1_bytes(cipher.begin(), cipher.begin() + 33);
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, const_cast<char*>("SM2"), 0),
        OSSL_PARAM_construct_octet_string(OSSL_PKEY_PARAM_PUB_KEY, c1_bytes.data(), c1_bytes.size()),
        OSSL_PARAM_construct_end()};
    EVP_PKEY_CTX* make = EVP_PKEY_CTX_new_from_name(nullptr, "SM2", nullptr);
    EVP_PKEY* raw = nullptr;
    EVP_PKEY_fromdata_init(make);
    EVP_PKEY_fromdata(make, &raw, EVP_PKEY_PUBLIC_KEY, params);
    EVP_PKEY_CTX_free(make);
    Pkey point(raw);
    BIGNUM* x = nullptr;
    BIGNUM* y = nullptr;
    EVP_PKEY_get_bn_param(point.get(), OSSL_PKEY_PARAM_EC_PUB_X, &x);
    EVP_PKEY_get_bn_param(point.get(), OSSL_PKEY_PARAM_EC_PUB_Y, &y);
    WatchBytes fields = der_integer(x);
    const WatchBytes y_der = der_integer(y);
    fields.insert(fields.end(), y_der.begin(), y_der.end());
    BN_free(x);
    BN_free(y);
    append_der(fields, 0x04, cipher.subspan(33, 32));
    append_der(fields, 0x04, cipher.subspan(65));
    WatchBytes der;
    append_der(der, 0x30, fields);

    EVP_PKEY_CTX* context = EVP_PKEY_CTX_new(keys.pair.get(), nullptr);
    std::string plain(der.size(), '\0');
    std::size_t length = plain.size();
    const bool ok = EVP_PKEY_decrypt_init(context) > 0 &&
                    EVP_PKEY_decrypt(context, reinterpret_cast<unsigned char*>(plain.data()), &length,
                                     der.data(), der.size()) > 0;
    EVP_PKEY_CTX_free(context);
    if (!ok) return std::nullopt;
    plain.resize(length);
    return plain;
}

TEST(WatchServerKey, GreetingOnlyTheServerReads) {
    ServerKeys keys;
    ASSERT_TRUE(keys.pair);
    const WatchBytes point = keys.compressed_public();
    ASSERT_EQ(point.size(), 33u);
    auto key = WatchServerKey::parse(point);
    ASSERT_TRUE(key) << key.error().message;

    for (std::uint32_t nonce : {0u, 4294967295u, 12345u}) {
        const std::string greeting = watch_greeting(nonce);
        auto cipher = key->encrypt({reinterpret_cast<const std::uint8_t*>(greeting.data()), greeting.size()});
        ASSERT_TRUE(cipher) << cipher.error().message;
        EXPECT_EQ(cipher->size(), 33 + 32 + greeting.size());
        EXPECT_TRUE((*cipher)[0] == 2 || (*cipher)[0] == 3);
        EXPECT_EQ(server_decrypts(keys, *cipher), greeting);
    }
    EXPECT_EQ(watch_greeting(4294967295u), "orvane_4294967295");
}

TEST(WatchServerKey, RefusesWhatIsNotACompressedPoint) {
    ServerKeys keys;
    WatchBytes point = keys.compressed_public();
    WatchBytes uncompressed = point;
    uncompressed[0] = 4;
    WatchBytes short_point(point.begin(), point.end() - 1);
    WatchBytes off_curve(33, 0xff);
    off_curve[0] = 2;
    for (const WatchBytes& bad : {uncompressed, short_point, off_curve, WatchBytes{}})
        EXPECT_FALSE(WatchServerKey::parse(bad));
}

TEST(Registration, SortedCompactKeys) {
    EXPECT_EQ(registration_text("ab\"c"), R"({"producer":true,"token":"ab\"c","uname":"orvane"})");
}

}  // namespace
