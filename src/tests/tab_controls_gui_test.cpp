#include <gtest/gtest.h>  // before the toolkit headers, which bring in X11 macros

#include "terminal/tab_controls.hpp"
#include "windows/term_tab_widgets.hpp"

#include "dov_azu_support/script_runner/control_message.hpp"
#include "platform/fonts.hpp"
#include "platform/log.hpp"
#include "testkit/testkit.hpp"
#include "testkit/x_input.hpp"

#include <FL/Fl.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Scroll.H>
#include <X11/X.h>
#include <spdlog/sinks/ringbuffer_sink.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace orvane::test {
namespace {

using namespace std::chrono_literals;

std::unique_ptr<Fl_Double_Window> tab_window() {
    setup_fonts();
    return std::make_unique<Fl_Double_Window>(1190, 650, "tab");  // the body is built into it
}

class TabControlsTest : public testing::Test {
protected:
    TabControlsTest()
        : window(tab_window()),
          ui(build_term_tab_widgets(0, 0, 1190, 650, std::nullopt)),
          keys{.instant = instant,
               .command_input = ui.command_input,
               .display = ui.display,
               .send = [this](telnet::Bytes bytes) { sent.emplace_back(bytes.begin(), bytes.end()); }} {
        window->end();
        install_tab_body_keys(*ui.tab_group, keys);
        ui.instant_check->clear_visible_focus();
        ui.instant_check->callback([](Fl_Widget* check, void* data) {
            auto* test = static_cast<TabControlsTest*>(data);
            on_instant_toggled(*static_cast<Fl_Button*>(check), *test->instant, *test->ui.command_input,
                               *test->ui.tab_group);
        }, this);
        window->show();
        testkit::pump_for(80ms);
    }
    void key(unsigned keysym, unsigned state = 0) { testkit::press_key(*window, keysym, state); }

    std::unique_ptr<Fl_Double_Window> window;
    TermTabUi ui;
    std::shared_ptr<std::atomic<bool>> instant = std::make_shared<std::atomic<bool>>(false);
    std::vector<std::string> sent;
    TabKeys keys;
};

TEST_F(TabControlsTest, InInstantModeAKeyGoesOutOnItsReleaseAndTheInputSleeps) {
    ui.command_input->value("half typed");
    testkit::click(*ui.instant_check);
    ASSERT_TRUE(instant->load());
    EXPECT_FALSE(ui.command_input->active());
    EXPECT_STREQ(ui.command_input->value(), "");

    // Escape included: as a shortcut nobody takes, its press would close the window.
    for (unsigned keysym : {unsigned('a'), unsigned(FL_Escape)}) {
        testkit::key_down(*window, keysym);
        EXPECT_TRUE(sent.empty()) << "pressed 0x" << std::hex << keysym;
        testkit::key_up(*window, keysym);
        EXPECT_EQ(sent.size(), 1u) << "released 0x" << std::hex << keysym;
        sent.clear();
    }
    EXPECT_TRUE(window->shown());

    const auto logger = log::get("orvane::terminal");
    const auto caught = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(4);
    logger->sinks().push_back(caught);
    key(FL_Page_Up, ShiftMask);
    logger->sinks().pop_back();
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(caught->last_formatted().size(), 1u);
    EXPECT_NE(caught->last_formatted().front().find("KeyUp按下shift"), std::string::npos);

    testkit::click(*ui.instant_check);
    EXPECT_FALSE(instant->load());
    EXPECT_TRUE(ui.command_input->active());
    Fl::focus(ui.command_input);
    key('x');
    EXPECT_TRUE(sent.empty());
    EXPECT_STREQ(ui.command_input->value(), "x");
}

TEST_F(TabControlsTest, OutsideInstantModePageUpOpensTheReviewerAndPageDownAtItsEndClosesIt) {
    std::vector<vistra::DisplayPacket> packets;
    for (int i = 0; i < 300; ++i) packets.push_back(vistra::data_packet(vistra::new_text_item("行 " + std::to_string(i) + "\n")));
    ui.display.apply_packets(std::move(packets));
    testkit::pump_for(100ms);
    Fl::focus(ui.tab_group);
    key(FL_Page_Up);
    ASSERT_TRUE(ui.display.reviewer().has_value());
    ui.display.reviewer()->scroll()->scroll_to(0, 0);
    testkit::pump_for(50ms);
    key(FL_Page_Down);
    EXPECT_TRUE(ui.display.reviewer().has_value()) << "not at its end yet";
    ui.display.reviewer()->scroll_to_end();
    testkit::pump_for(100ms);
    key(FL_Page_Down);
    EXPECT_FALSE(ui.display.reviewer().has_value());
    EXPECT_TRUE(sent.empty());
}

TEST_F(TabControlsTest, SwitchesSetTheirFlagsAndStopTellsBothServices) {
    dov::create_control_channel();
    auto listener = dov::control_channel()->subscribe();
    ui.stop_button->callback([](Fl_Widget* button, void*) { on_stop_toggled(*static_cast<Fl_Button*>(button), 31); });
    testkit::click(*ui.stop_button);
    EXPECT_STREQ(ui.stop_button->label(), "恢复");
    testkit::click(*ui.stop_button);
    EXPECT_STREQ(ui.stop_button->label(), "停止");
    std::vector<std::string> messages;
    while (auto message = listener.try_recv()) messages.push_back(dov::control_message_text(*message));
    EXPECT_EQ(messages.size(), 4u);
    EXPECT_EQ(messages, (std::vector<std::string>{
                            dov::control_message_text(dov::control::ToggleTriggerService{31, false}),
                            dov::control_message_text(dov::control::ToggleTimerService{31, false}),
                            dov::control_message_text(dov::control::ToggleTriggerService{31, true}),
                            dov::control_message_text(dov::control::ToggleTimerService{31, true})}));

    std::atomic<bool> echo{false};
    ui.echo_check->callback([](Fl_Widget* check, void* flag) {
        on_flag_toggled(*static_cast<Fl_Button*>(check), *static_cast<std::atomic<bool>*>(flag));
    }, &echo);
    testkit::click(*ui.echo_check);
    EXPECT_TRUE(echo.load());
    testkit::click(*ui.echo_check);
    EXPECT_FALSE(echo.load());
}

}  // namespace
}  // namespace orvane::test
