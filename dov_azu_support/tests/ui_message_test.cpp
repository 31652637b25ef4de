#include "dov_azu_support/ui_message.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace dov {
namespace {

ui::DisplayItems batch(std::uint64_t tab, std::vector<std::string> texts, std::vector<std::int64_t> marks = {},
                       std::shared_ptr<void> credit = nullptr) {
    ui::DisplayItems items;
    items.tab_id = tab;
    for (auto& text : texts) items.packets.push_back(vistra::data_packet(vistra::new_text_item(std::move(text))));
    items.chat_marks = std::move(marks);
    items.backlog_credit = std::move(credit);
    return items;
}

std::vector<std::string> texts_of(const ui::DisplayItems& items) {
    std::vector<std::string> texts;
    for (const auto& packet : items.packets) texts.push_back(std::get<vistra::packet::Data>(packet).item->text);
    return texts;
}

ui::DisplayItems take_batch(UiChannel& channel) {
    auto message = channel.try_take();
    EXPECT_TRUE(message && std::holds_alternative<ui::DisplayItems>(*message));
    return message ? std::get<ui::DisplayItems>(std::move(*message)) : ui::DisplayItems{};
}

class TakeFollowingBatches : public ::testing::Test {
protected:
    TakeFollowingBatches() { install_ui_channel(&channel); }
    ~TakeFollowingBatches() override { install_ui_channel(nullptr); }
    UiChannel channel;
};

TEST_F(TakeFollowingBatches, JoinsTheTabsBatchesRightBehindInOrderWithMarksAndCredits) {
    auto first_credit = std::make_shared<int>(1), second_credit = std::make_shared<int>(2);
    const std::weak_ptr<int> first_seen = first_credit, second_seen = second_credit;
    channel.send(batch(1, {"a"}, {}, std::move(first_credit)));
    channel.send(batch(1, {"b", "c"}, {0, 7}, std::move(second_credit)));
    channel.send(batch(1, {"d"}));
    channel.send(batch(2, {"x"}));
    channel.send(batch(1, {"e"}));

    auto joined = std::make_unique<ui::DisplayItems>(take_batch(channel));
    take_following_batches(*joined, 16);
    EXPECT_EQ(texts_of(*joined), (std::vector<std::string>{"a", "b", "c", "d"}));
    EXPECT_EQ(joined->chat_marks, (std::vector<std::int64_t>{0, 0, 7}));
    EXPECT_FALSE(first_seen.expired());
    EXPECT_FALSE(second_seen.expired());
    joined.reset();
    EXPECT_TRUE(first_seen.expired() && second_seen.expired()) << "credits come back with the joined batch";

    // Another tab's batch stands between: it and what follows stay queued.
    EXPECT_EQ(texts_of(take_batch(channel)), std::vector<std::string>{"x"});
    EXPECT_EQ(texts_of(take_batch(channel)), std::vector<std::string>{"e"});
}

TEST_F(TakeFollowingBatches, StopsOnceItHoldsTheAskedPackets) {
    channel.send(batch(1, {"a"}));
    channel.send(batch(1, {"b", "c"}));
    channel.send(batch(1, {"d"}));
    auto joined = take_batch(channel);
    take_following_batches(joined, 2);
    EXPECT_EQ(texts_of(joined), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(texts_of(take_batch(channel)), std::vector<std::string>{"d"});
}

// Script output waits on the UI thread for the batch it follows, and a batch that starts a row
// of its own looks at the row before it: neither joins the batch in front.
TEST_F(TakeFollowingBatches, StopsBeforeScriptOutputAndABatchOfItsOwnRowAndKeepsTheLastNumber) {
    const auto numbered = [](std::vector<std::string> texts, std::uint64_t number) {
        auto items = batch(1, std::move(texts));
        items.batch = number;
        return items;
    };
    auto echo = batch(1, {"echo"});
    echo.follows_batch = 3;
    auto own_row = numbered({"连接"}, 5);
    own_row.own_row = true;
    channel.send(numbered({"a"}, 2));
    channel.send(numbered({"b"}, 3));
    channel.send(std::move(echo));
    channel.send(numbered({"c"}, 4));
    channel.send(std::move(own_row));

    auto joined = take_batch(channel);
    take_following_batches(joined, 16);
    EXPECT_EQ(texts_of(joined), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(joined.batch, 3u);
    auto held = take_batch(channel);
    EXPECT_EQ(held.follows_batch, 3u);
    joined = take_batch(channel);
    take_following_batches(joined, 16);
    EXPECT_EQ(texts_of(joined), std::vector<std::string>{"c"});
    EXPECT_TRUE(take_batch(channel).own_row);
}

}  // namespace
}  // namespace dov
