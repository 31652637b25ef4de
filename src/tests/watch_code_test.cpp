#include "remote_watch/watch_code.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace {

std::vector<std::uint8_t> code_bits(const std::string& code) {
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i + 1 < code.size(); i += 2) bytes.push_back(static_cast<std::uint8_t>(std::stoi(code.substr(i, 2), nullptr, 16)));
    return bytes;
}

int differing_bits(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
    int n = 0;
    for (std::size_t i = 0; i < a.size(); ++i) n += std::popcount(static_cast<unsigned>(a[i] ^ b[i]));
    return n;
}

// Codes made in a row share nothing: about half their 128 bits differ, pair by pair.
TEST(ConnectionCode, IsA128BitRandomNumberInHex) {
    std::vector<std::vector<std::uint8_t>> codes;
    std::set<std::string> texts;
    for (int i = 0; i < 64; ++i) {
        auto code = orvane::make_connection_code();
        ASSERT_TRUE(code);
        ASSERT_EQ(code->size(), 32u);
        EXPECT_EQ(code->find_first_not_of("0123456789abcdef"), std::string::npos) << *code;
        texts.insert(*code);
        codes.push_back(code_bits(*code));
    }
    EXPECT_EQ(texts.size(), codes.size());
    double total = 0;
    int pairs = 0;
    for (std::size_t i = 0; i < codes.size(); ++i) {
        for (std::size_t j = i + 1; j < codes.size(); ++j) {
            const int d = differing_bits(codes[i], codes[j]);
            EXPECT_GE(d, 24) << i << " " << j;
            total += d;
            ++pairs;
        }
    }
    EXPECT_NEAR(total / pairs, 64.0, 4.0);
}

}  // namespace
