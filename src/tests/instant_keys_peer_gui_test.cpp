#include <gtest/gtest.h>  // before the toolkit headers, which bring in X11 macros

#include "loopback.hpp"

#include "dov_azu_support/script_runner/run_state.hpp"
#include "terminal/display_actions.hpp"
#include "terminal/tab_controls.hpp"
#include "windows/term_tab_widgets.hpp"

#include "platform/fonts.hpp"
#include "platform/runtime.hpp"
#include "testkit/testkit.hpp"
#include "testkit/x_input.hpp"

#include <FL/Fl.H>
#include <FL/Fl_Double_Window.H>
#include <X11/X.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace orvane::test {
namespace {

using namespace std::chrono_literals;

std::unique_ptr<Fl_Double_Window> tab_window() {
    setup_fonts();
    return std::make_unique<Fl_Double_Window>(1190, 650, "tab");
}

// A tab body whose keys and links go over a real connection to a scripted peer on 127.0.0.1.
class PeerTabTest : public testing::Test {
protected:
    PeerTabTest() : window(tab_window()), ui(build_term_tab_widgets(0, 0, 1190, 650, std::nullopt)) {
        window->end();
        connect();
        install_tab_body_keys(*ui.tab_group, TabKeys{.instant = instant,
                                                     .command_input = ui.command_input,
                                                     .display = ui.display,
                                                     .send = [slot = slot](telnet::Bytes bytes) {
                                                         send_from_ui(slot, std::move(bytes), "从命令行发送命令失败：");
                                                     }});
        window->show();
        testkit::pump_for(80ms);
    }
    ~PeerTabTest() override {
        (void)stop.sender.try_send(std::monostate{});
        peer.close();
        // The client's tasks must be over before the process exits, or they log into a torn-down logger.
        for (int waits = 0; waits < 50; ++waits) {
            auto chunk = text.receiver.recv_for(100ms);
            if (chunk ? !chunk->has_value() : chunk.error().code == orvane::ChannelErrc::closed) break;
        }
    }

    void connect() {
        telnet::OutgoingQueue::Ends outgoing = telnet::OutgoingQueue::make(64);
        telnet::TelnetSender sender(std::move(outgoing.sender));
        slot = std::make_shared<dov::CommandSenderSlot>(sender);
        telnet::TelnetClient client("127.0.0.1", peer.port(), 5);
        auto connected = boost::asio::co_spawn(runtime().executor(),
                                               client.connect(sender, telnet::naws_size_bytes(100, 30), 7,
                                                              std::move(text.sender), std::move(outgoing.receiver),
                                                              std::move(stop.receiver)),
                                               boost::asio::use_future);
        peer.accept();
        ASSERT_TRUE(connected.get().ok());
    }
    void key(unsigned keysym, unsigned state = 0) { testkit::press_key(*window, keysym, state); }

    telnet::testing::ScriptedPeer peer;
    telnet::TerminalQueue::Ends text = telnet::TerminalQueue::make(64);
    telnet::StopQueue::Ends stop = telnet::StopQueue::make(1);
    dov::SharedCommandSender slot;
    std::shared_ptr<std::atomic<bool>> instant = std::make_shared<std::atomic<bool>>(true);
    std::unique_ptr<Fl_Double_Window> window;
    TermTabUi ui;
};

TEST_F(PeerTabTest, EachKeyReachesThePeerAsTheTerminalBytes) {
    ui.command_input->deactivate();
    Fl::focus(ui.tab_group);
    struct Case {
        const char* name;
        unsigned keysym, state;
        std::string bytes;
    };
    // A key that must send nothing is followed by "z": anything it sent would come first.
    const std::vector<Case> cases = {
        {"a", 'a', 0, "a"},
        {"Shift+a", 'a', ShiftMask, "A"},
        {"Ctrl+c", 'c', ControlMask, "\x03"},
        {"Enter", FL_Enter, 0, "\r\n"},
        {"BackSpace", FL_BackSpace, 0, "\x7f"},
        {"Tab", FL_Tab, 0, "\t"},
        {"Escape", FL_Escape, 0, "\x1b"},
        {"Up", FL_Up, 0, "\x1b[A"},
        {"Down", FL_Down, 0, "\x1b[B"},
        {"Right", FL_Right, 0, "\x1b[C"},
        {"Left", FL_Left, 0, "\x1b[D"},
        {"Home", FL_Home, 0, "\x1b[H"},
        {"End", FL_End, 0, "\x1b[F"},
        {"Insert", FL_Insert, 0, "\x1b[2~"},
        {"Delete", FL_Delete, 0, "\x1b[3~"},
        {"PageUp", FL_Page_Up, 0, "\x1b[5~"},
        {"PageDown", FL_Page_Down, 0, "\x1b[6~"},
        {"F1", FL_F + 1, 0, "\x1bOP"},
        {"F2", FL_F + 2, 0, "\x1bOQ"},
        {"F3", FL_F + 3, 0, "\x1bOR"},
        {"F4", FL_F + 4, 0, "\x1bOS"},
        {"F5", FL_F + 5, 0, "\x1b[15~"},
        {"F6", FL_F + 6, 0, "\x1b[17~"},
        {"F7", FL_F + 7, 0, "\x1b[18~"},
        {"F8", FL_F + 8, 0, "\x1b[19~"},
        {"F9", FL_F + 9, 0, "\x1b[20~"},
        {"F10", FL_F + 10, 0, "\x1b[21~"},
        {"F11", FL_F + 11, 0, "\x1b[23~"},
        {"F12", FL_F + 12, 0, "\x1b[24~"},
        {"Shift alone", FL_Shift_L, 0, ""},
        {"Control alone", FL_Control_R, 0, ""},
        {"Alt alone", FL_Alt_L, 0, ""},
        {"Shift+PageUp", FL_Page_Up, ShiftMask, ""},
    };
    for (const Case& c : cases) {
        key(c.keysym, c.state);
        if (c.bytes.empty()) {
            key('z');
            EXPECT_EQ(peer.read(1), "z") << c.name;
        } else {
            EXPECT_EQ(peer.read(c.bytes.size()), c.bytes) << c.name;
        }
    }
}

TEST_F(PeerTabTest, APickedLinkSendsItsCommandLine) {
    DisplayActionTarget tab;
    tab.telnet_sender = slot;
    vistra::DisplayItem link = vistra::new_text_item("北门");
    link.action = vistra::ItemAction{};
    link.action->items = {vistra::new_action_item("走", "north"), vistra::new_action_item("看", "look north")};
    link.action->chosen_cmd = "look north";
    on_display_action(tab, vistra::notice::Item{link});
    EXPECT_EQ(peer.read(12), "look north\r\n");
}

}  // namespace
}  // namespace orvane::test
