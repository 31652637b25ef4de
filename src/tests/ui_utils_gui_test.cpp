#include <gtest/gtest.h>  // before the toolkit headers, which bring in X11 macros

#include "widgets/ui_utils.hpp"

#include "testkit/testkit.hpp"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Tree.H>

#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <unordered_map>

namespace orvane {
namespace {

using Path = std::vector<std::string>;

TEST(TreeUtils, PathsAndNamesFollowTheTree) {
    Fl_Tree tree(0, 0, 200, 200);
    tree.end();
    tree.showroot(0);
    Fl_Tree_Item* set = tree.add("集合");
    Fl_Tree_Item* trigger = tree.add("集合/触发器");
    Fl_Tree_Item* expr = tree.add("集合/触发器/1");
    tree.add("其他/触发器");

    EXPECT_EQ(tree_item_path(set), Path{"集合"});
    EXPECT_EQ(tree_item_path(expr), (Path{"集合", "触发器", "1"}));
    EXPECT_EQ(tree_item_path(tree.root()), Path{});
    trigger->label(nullptr);  // an unlabelled item in between is left out
    EXPECT_EQ(tree_item_path(expr), (Path{"集合", "1"}));
    trigger->label("触发器");

    // Nothing selected: a tree path from the top.
    EXPECT_TRUE(find_tree_item(tree, "集合"));
    EXPECT_TRUE(find_tree_item(tree, "集合/触发器"));
    EXPECT_FALSE(find_tree_item(tree, "触发器"));
    // Selected: only its direct children.
    tree.select(set, 0);
    EXPECT_TRUE(find_tree_item(tree, "触发器"));
    EXPECT_FALSE(find_tree_item(tree, "1"));
    EXPECT_FALSE(find_tree_item(tree, "其他"));
    EXPECT_FALSE(find_tree_item(tree, "触发"));
}

TEST(FitToParentSize, TakesTheParentsSizeOrStays) {
    Fl_Group parent(0, 0, 640, 480);
    auto* inner = new Fl_Box(10, 20, 300, 600);
    parent.end();
    EXPECT_EQ(&fit_to_parent_size(*inner), inner);
    EXPECT_EQ((std::vector{inner->x(), inner->y(), inner->w(), inner->h()}), (std::vector{10, 20, 640, 480}));

    Fl_Box alone(1, 2, 3, 4);
    fit_to_parent_size(alone);
    EXPECT_EQ((std::vector{alone.x(), alone.y(), alone.w(), alone.h()}), (std::vector{1, 2, 3, 4}));
}

TEST(LaterActions, RunOnTheUiThreadAndSkipWhatIsGone) {
    Fl_Double_Window window(0, 0, 300, 200);
    auto* label = new Fl_Box(0, 0, 100, 20, "旧");
    auto* doomed = new Fl_Box(0, 30, 100, 20, "旧");
    auto* input = new Fl_Input(0, 60, 100, 20);
    auto* other = new Fl_Input(0, 90, 100, 20);
    window.end();
    window.show();
    testkit::pump_for(std::chrono::milliseconds(100));
    other->take_focus();

    WidgetRef label_ref(label);
    WidgetRef doomed_ref(doomed);
    std::thread worker([&] {
        set_label_later(label_ref, "29秒后重连 @");
        set_label_later(doomed_ref, "不应出现");
    });
    worker.join();
    delete doomed;  // gone before the UI loop runs the action
    focus_widget_later(*input);
    EXPECT_TRUE(testkit::pump_until([&] { return Fl::focus() == input; }));
    EXPECT_STREQ(label->label(), "29秒后重连 @@");
}

TEST(LaterActions, TreeSelectionChanges) {
    Fl_Double_Window window(0, 0, 300, 300);
    auto* tree = new Fl_Tree(0, 0, 300, 300);
    window.end();
    Fl_Tree_Item* a = tree->add("a");
    Fl_Tree_Item* b = tree->add("a/b");
    Fl_Tree_Item* c = tree->add("c");
    int callbacks = 0;
    tree->callback([](Fl_Widget*, void* n) { ++*static_cast<int*>(n); }, &callbacks);
    tree->select(a, 0);
    tree->select(c, 0);

    reselect_tree_path_later(*tree, "a/b", b);
    ASSERT_TRUE(testkit::pump_until([&] { return b->is_selected(); }));
    EXPECT_FALSE(a->is_selected());
    EXPECT_FALSE(c->is_selected());
    EXPECT_TRUE(b->is_selected());
    EXPECT_EQ(tree->get_item_focus(), b);
    EXPECT_EQ(callbacks, 1) << "only the new selection calls back";

    toggle_tree_item_later(*tree, c);
    ASSERT_TRUE(testkit::pump_until([&] { return c->is_selected(); }));
    EXPECT_EQ(tree->get_item_focus(), c);

    toggle_tree_item_later(*tree, c);
    tree->remove(c);  // removed before the action runs: nothing happens
    toggle_tree_item_later(*tree, b);  // runs after it
    EXPECT_TRUE(testkit::pump_until([&] { return !b->is_selected(); }));
    EXPECT_EQ(tree->get_item_focus(), b);
}

}  // namespace
}  // namespace orvane
