#include <gtest/gtest.h>  // before the toolkit headers, which bring in X11 macros

#include "widgets/tab_walkers.hpp"
#include "windows/main_window.hpp"
#include "windows/term_tab_widgets.hpp"

#include "platform/fonts.hpp"
#include "platform/record_id.hpp"
#include "testkit/testkit.hpp"

#include <FL/Fl_Box.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Input.H>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

namespace orvane {
namespace {

using namespace std::chrono_literals;

// A tab as the terminal keeps it, as far as the walkers look: its widgets, its account and its
// sender handle.
struct WalkedTab {
    TermTabUi ui;
    std::string account;
    std::shared_ptr<int> telnet_sender;
};

TEST(TabWalkers, FindTheActiveTabOfTheMainWindow) {
    setup_fonts();
    MainWindowUi main = build_main_window();
    std::unique_ptr<Fl_Double_Window> window(main.main_window);
    Fl_Tabs& strip = *main.tab_strip;
    std::unordered_map<std::uint64_t, WalkedTab> tabs;

    const std::string none = "当前没有激活的面板!";
    EXPECT_EQ(active_tab_display(strip, tabs).error().message, none);
    EXPECT_EQ(active_tab_account(strip, tabs).error().message, none);
    EXPECT_EQ(active_command_input(strip).error().message, none);

    // Two tabs opened as the terminal opens them, each under a fresh record id.
    std::vector<std::uint64_t> ids;
    for (const char* account : {"账号一", "账号二"}) {
        TermTabUi ui = build_term_tab_widgets(strip.x(), strip.y(), strip.w(), strip.h() - 25, std::nullopt);
        strip.add(ui.tab_group);
        strip.value(ui.tab_group);
        const auto id = static_cast<std::uint64_t>(next_id());
        ids.push_back(id);
        tabs.emplace(id, WalkedTab{ui, account, std::make_shared<int>(int(ids.size()))});
    }
    main.main_window->redraw();
    testkit::pump_for(50ms);
    EXPECT_NE(ids[0], ids[1]);

    auto display = active_tab_display(strip, tabs);
    ASSERT_TRUE(display.ok()) << display.error().message;
    EXPECT_EQ(display->first, ids[1]);
    EXPECT_EQ(display->second.container(), tabs.at(ids[1]).ui.display.container());
    EXPECT_EQ(*active_command_input(strip), tabs.at(ids[1]).ui.command_input);

    strip.value(tabs.at(ids[0]).ui.tab_group);
    auto account = active_tab_account(strip, tabs);
    ASSERT_TRUE(account.ok());
    EXPECT_EQ(std::get<0>(*account), "账号一");
    EXPECT_EQ(std::get<1>(*account), ids[0]);
    EXPECT_EQ(std::get<2>(*account), tabs.at(ids[0]).telnet_sender);
    auto whole = active_term_tab(strip, tabs);
    ASSERT_TRUE(whole.ok());
    EXPECT_EQ(whole->first, ids[0]);
    EXPECT_EQ(whole->second.ui.command_input, tabs.at(ids[0]).ui.command_input);

    // Removed from the map before its widgets go: the map walkers no longer find it.
    tabs.erase(ids[0]);
    EXPECT_EQ(active_term_tab(strip, tabs).error().message, "当前tab没有子元素！");
    EXPECT_TRUE(active_command_input(strip).ok());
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
using FakeTabMap = std::unordered_map<std::uint64_t, FakeTab>;

// A tab page of the terminal's shape: group → root column → display, [extra], input row.
Fl_Group* add_tab(Fl_Tabs& strip, bool extra_child, Fl_Widget** command_input) {
    Fl_Group* const building = Fl_Group::current();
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
    strip.end();  // would leave the window open for building
    Fl_Group::current(building);
    strip.value(group);
    return group;
}

TEST(TabWalkers, FindTheActiveTabAndItsPartsInAHandMadeStructure) {
    Fl_Double_Window window(0, 0, 400, 300);
    auto* strip = new Fl_Tabs(0, 0, 400, 300);
    strip->end();
    window.end();
    FakeTabMap tabs;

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
