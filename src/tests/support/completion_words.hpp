#pragma once
// Puts the words in place of the shared completion list for one test.
#include "dov_azu_support/lua_functions/global_vars_table.hpp"

#include <mutex>
#include <utility>
#include <vector>

namespace orvane::test {

struct CompletionWordsFixture {
    explicit CompletionWordsFixture(std::vector<dov::CompletionWord> words) {
        auto& list = dov::completion_words();
        std::unique_lock lock(list.mutex);
        saved = std::exchange(list.words, std::move(words));
    }
    ~CompletionWordsFixture() {
        auto& list = dov::completion_words();
        std::unique_lock lock(list.mutex);
        list.words = std::move(saved);
    }
    CompletionWordsFixture(const CompletionWordsFixture&) = delete;
    CompletionWordsFixture& operator=(const CompletionWordsFixture&) = delete;
    std::vector<dov::CompletionWord> saved;
};

}  // namespace orvane::test
