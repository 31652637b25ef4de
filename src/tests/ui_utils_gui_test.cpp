#include <gtest/gtest.h>  // before the toolkit headers, which bring in X11 macros

#include "widgets/tab_walkers.hpp"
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
    testkit::pump_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(a->is_selected());
    EXPECT_FALSE(c->is_selected());
    EXPECT_TRUE(b->is_selected());
    EXPECT_EQ(tree->get_item_focus(), b);
    EXPECT_EQ(callbacks, 1) << "only the new selection calls back";

    toggle_tree_item_later(*tree, c);
    testkit::pump_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(c->is_selected());
    EXPECT_EQ(tree->get_item_focus(), c);

    toggle_tree_item_later(*tree, c);
    tree->remove(c);  // removed before the action runs: nothing happens
    testkit::pump_for(std::chrono::milliseconds(50));
}

// A tab as the walkers see it: its widgets, its account and its sender handle.
struct FakeUi {
    Fl_Group* tab_group;
    std::string display;  // stands for the display handle
};
struct FakeTab {
    FakeUi ui;
    std::string account;
    std::shared_ptr<int> telnet_sender;
};
using TabMap = std::unordered_map<std::uint64_t, FakeTab>;

// A tab page of the terminal's shape: group → root column → display, [extra], input row.
Fl_Group* add_tab(Fl_Tabs& strip, bool extra_child, Fl_Widget** command_input) {
    strip.begin();
    auto* group = new Fl_Group(0, 25, 400, 275, "tab");
    auto* column = new Fl_Group(0, 25, 400, 275);
    new Fl_Box(0, 25, 400, 200);  // display
    if (extra_child) new Fl_Box(0, 225, 400, 20);
    auto* row = new Fl_Group(0, 260, 400, 40);
    new Fl_Box(0, 260, 5, 40);  // spacer
    *command_input = new Fl_Input(6, 260, 300, 40);
    row->end();
    column->end();
    group->end();
    strip.end();
    strip.value(group);
    return group;
}

TEST(TabWalkers, FindTheActiveTabAndItsParts) {
    Fl_Double_Window window(0, 0, 400, 300);
    auto* strip = new Fl_Tabs(0, 0, 400, 300);
    strip->end();
    window.end();
    TabMap tabs;

    const std::string none = "当前没有激活的面板!";
    EXPECT_EQ(active_tab_display(*strip, tabs).error().message, none);
    EXPECT_EQ(active_term_tab(*strip, tabs).error().message, none);
    EXPECT_EQ(active_tab_account(*strip, tabs).error().message, none);
    EXPECT_EQ(active_command_input(*strip).error().message, none);

    Fl_Widget* first_input = nullptr;
    Fl_Group* first = add_tab(*strip, false, &first_input);
    // Not in the map yet (still opening): the map walkers fail, the input is found.
    EXPECT_EQ(active_tab_display(*strip, tabs).error().message, "当前tab没有子元素！");
    ASSERT_TRUE(active_command_input(*strip).ok());
    EXPECT_EQ(*active_command_input(*strip), first_input);

    auto sender = std::make_shared<int>(7);
    tabs[1001] = {{first, "display-1"}, "账号一", sender};
    Fl_Widget* second_input = nullptr;
    Fl_Group* second = add_tab(*strip, true, &second_input);
    tabs[1002] = {{second, "display-2"}, "账号二", std::make_shared<int>(8)};

    auto display = active_tab_display(*strip, tabs);
    ASSERT_TRUE(display.ok());
    EXPECT_EQ(*display, (std::pair<std::uint64_t, std::string>(1002, "display-2")));
    EXPECT_EQ(*active_command_input(*strip), second_input) << "third child is the input row";

    strip->value(first);
    auto account = active_tab_account(*strip, tabs);
    ASSERT_TRUE(account.ok());
    EXPECT_EQ(std::get<0>(*account), "账号一");
    EXPECT_EQ(std::get<1>(*account), 1001u);
    EXPECT_EQ(std::get<2>(*account), sender);
    auto whole = active_term_tab(*strip, tabs);
    ASSERT_TRUE(whole.ok());
    EXPECT_EQ(whole->first, 1001u);
    EXPECT_EQ(whole->second.ui.display, "display-1");
    EXPECT_EQ(sender.use_count(), 4) << "the map, this test and the two copies hold the sender";
}

TEST(TabWalkers, BrokenStructuresGiveTheirTexts) {
    struct Case {
        const char* name;
        std::function<void(Fl_Group& tab)> build;
        std::string display_error;  // "" when the display walk gets past the structure
        std::string input_error;
    };
    const Case cases[] = {
        {"empty tab", [](Fl_Group&) {}, "当前tab没有子元素！", "当前页签没有子组件!"},
        {"root not a group", [](Fl_Group&) { new Fl_Box(0, 0, 10, 10); }, "当前tab没有子元素！",
         "当前页签根节点不是Group组件!"},
        {"root without children",
         [](Fl_Group&) { (new Fl_Group(0, 0, 10, 10))->end(); }, "当前tab没有子元素！",
         "当前tab下的第1个组件不是命令行分组!"},
        {"three children, row is a box",
         [](Fl_Group&) {
             auto* column = new Fl_Group(0, 0, 10, 10);
             new Fl_Box(0, 0, 1, 1);
             new Fl_Box(0, 0, 1, 1);
             new Fl_Box(0, 0, 1, 1);
             column->end();
         },
         "", "当前命令行分组不是分组!"},
        {"row without input",
         [](Fl_Group&) {
             auto* column = new Fl_Group(0, 0, 10, 10);
             new Fl_Box(0, 0, 1, 1);
             auto* row = new Fl_Group(0, 0, 10, 10);
             new Fl_Box(0, 0, 1, 1);
             row->end();
             column->end();
         },
         "", "当前命令行分组没有子元素!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fl_Tabs strip(0, 0, 100, 100);
        auto* tab = new Fl_Group(0, 20, 100, 80);
        c.build(*tab);
        tab->end();
        strip.end();
        auto group = active_tab_group_with_display(strip);
        EXPECT_EQ(group.ok() ? std::string() : group.error().message, c.display_error);
        EXPECT_EQ(active_command_input(strip).error().message, c.input_error);
    }
}

}  // namespace
}  // namespace orvane
