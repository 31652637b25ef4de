#include "platform/label_text.hpp"
#include "widgets/ui_utils.hpp"

#include <gtest/gtest.h>

#include <map>

namespace orvane {
namespace {

TEST(RandomWindowOffset, CoversBothRangesAndNothingElse) {
    std::map<int, int> seen;
    for (int i = 0; i < 20000; ++i) ++seen[random_window_offset()];
    EXPECT_EQ(seen.size(), 80u);
    for (const auto& [offset, count] : seen) {
        EXPECT_TRUE((offset >= 10 && offset <= 49) || (offset >= -49 && offset <= -10)) << offset;
        EXPECT_GT(count, 100) << offset;  // 250 expected each; far below means a skewed draw
    }
}

TEST(LayoutSpec, SplitKeepsEachTrackInOrder) {
    using std::chrono::seconds;
    LayoutSpec spec{{}, std::nullopt, 215};
    layout_spec_push(layout_spec_push(spec, std::nullopt, 90, seconds(1)), 3, 56, seconds(2));
    layout_spec_push(spec, 4, std::nullopt, seconds(3));
    layout_spec_push(spec, std::nullopt, std::nullopt, seconds(4));
    ASSERT_EQ(spec.steps.size(), 4u);
    EXPECT_EQ(spec.start_b, 215);

    auto [a, b] = layout_spec_split(spec);
    EXPECT_EQ(a, (TrackList{{seconds(2), 3}, {seconds(3), 4}}));
    EXPECT_EQ(b, (TrackList{{seconds(1), 90}, {seconds(2), 56}}));

    LayoutSpec only_b;
    for (int colour : {90, 90, 56, 90, 90, 56}) layout_spec_push(only_b, std::nullopt, colour, seconds(1));
    auto [none, blink] = layout_spec_split(only_b);
    EXPECT_TRUE(none.empty());
    ASSERT_EQ(blink.size(), 6u);
    EXPECT_EQ(blink[2].second, 56);
}

TEST(EscapeLabel, DoublesEveryAtSignAndInMenuItemsEveryAmpersand) {
    struct Case {
        const char* text;
        const char* label;
        const char* menu_item;
    };
    for (const Case& c : {Case{"", "", ""}, Case{"abc", "abc", "abc"}, Case{"@->", "@@->", "@@->"},
                          Case{"a@@b@", "a@@@@b@@", "a@@@@b@@"}, Case{"名字@服务器", "名字@@服务器", "名字@@服务器"},
                          Case{"R&D @ 1&", "R&D @@ 1&", "R&&D @@ 1&&"}}) {
        EXPECT_EQ(escape_label(c.text), c.label) << c.text;
        EXPECT_EQ(escape_label(c.text, LabelUse::menu_item), c.menu_item) << c.text;
    }
}

}  // namespace
}  // namespace orvane
