#include "platform/result.hpp"

#include <gtest/gtest.h>

#include <memory>

using orvane::fail;
using orvane::GeneralError;
using orvane::Result;

namespace {

Result<int> parse_digit(char c) {
    if (c < '0' || c > '9') return fail(std::string("不是数字: ") + c);
    return c - '0';
}

TEST(Result, CarriesValueOrError) {
    auto good = parse_digit('7');
    ASSERT_TRUE(good);
    EXPECT_EQ(*good, 7);

    auto bad = parse_digit('x');
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().message, "不是数字: x");
    EXPECT_EQ(bad.value_or(-1), -1);
}

TEST(Result, MovesOnlyValuesAndVoid) {
    Result<std::unique_ptr<int>> owned = std::make_unique<int>(3);
    auto taken = std::move(owned).value();
    EXPECT_EQ(*taken, 3);

    orvane::Status done;
    EXPECT_TRUE(done);
    orvane::Status failed = fail("写入失败: 磁盘已满");
    EXPECT_FALSE(failed);
    EXPECT_EQ(failed.error(), GeneralError("写入失败: 磁盘已满"));
}

}  // namespace
