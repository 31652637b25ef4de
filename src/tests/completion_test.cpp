#include <gtest/gtest.h>

#include "custom_widgets/completion.hpp"

namespace orvane {
namespace {

TEST(CompletionScore, SumsHowFarEachTypedCharacterFirstOccurs) {
    struct Row {
        const char* typed;
        const char* line;
        std::uint32_t score;
    };
    const Row rows[] = {
        {"pr", "print    2    func", 0},
        {"pr", "pairs    2    func", 2},
        {"PR", "print    2    func", 0},
        {"", "print", 0},
        {"ab", "", 1000 + 999},
        {"z", "print", 1000},
    };
    for (const Row& row : rows) EXPECT_EQ(completion_score(row.typed, row.line), row.score) << row.typed << " / " << row.line;
}

}  // namespace
}  // namespace orvane
