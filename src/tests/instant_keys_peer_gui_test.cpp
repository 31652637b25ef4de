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
#include <X11/keysym.h>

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

TEST_F(PeerTabTest, EachReleasedKeySendsItsBytesOfTheKeyTable) {
    ui.command_input->deactivate();
    Fl::focus(ui.tab_group);
    struct Case {
        const char* name;
        unsigned keysym, state;
        std::string bytes;  // empty: nothing goes out
    };
    const std::vector<Case> cases = {
        {"BackSpace", FL_BackSpace, 0, "\x7f"},
        {"Tab", FL_Tab, 0, "\x1b[K"},
        {"Enter", FL_Enter, 0, "\r\n"},
        {"Home", FL_Home, 0, "\x1b[G"},
        {"Left", FL_Left, 0, "\x1b[A"},
        {"Up", FL_Up, 0, "\x1b[C"},
        {"Right", FL_Right, 0, "\x1b[B"},
        {"Down", FL_Down, 0, "\x1b[D"},
        {"PageUp", FL_Page_Up, 0, "\x1b[E"},
        {"PageDown", FL_Page_Down, 0, "\x1b[F"},
        {"End", FL_End, 0, "\x1b[H"},
        {"Insert", FL_Insert, 0, "\x1b[I"},
        {"keypad Enter", FL_KP_Enter, 0, "\r\n"},
        {"Delete", FL_Delete, 0, "\x1b\x7f"},
        // Any other key: the low byte of its code.
        {"a", 'a', 0, "a"},
        {"F1", FL_F + 1, 0, "\xbe"},
        {"Escape", FL_Escape, 0, "\x1b"},
        {"Ctrl+c, the letter's code", 'c', ControlMask, "c"},
        // Shift held: the text of the key.
        {"Shift+a", 'a', ShiftMask, "A"},
        {"Shift+1", '1', ShiftMask, "!"},
        {"Shift+Left", FL_Left, ShiftMask, ""},
        {"Shift+PageUp", FL_Page_Up, ShiftMask, ""},
        {"Shift+PageDown", FL_Page_Down, ShiftMask, ""},
        // A modifier alone.
        {"Shift", FL_Shift_L, 0, ""},
        {"Shift released with Shift held", FL_Shift_R, ShiftMask, ""},
        {"Control", FL_Control_L, 0, ""},
        {"Alt", FL_Alt_L, 0, ""},
        {"Meta", FL_Meta_L, 0, ""},
        {"Caps Lock", FL_Caps_Lock, 0, ""},
        {"AltGr", XK_ISO_Level3_Shift, 0, ""},
        {"AltGr of older layouts", XK_Mode_switch, 0, ""},
        {"Num Lock", XK_Num_Lock, 0, ""},
    };
    // "z" typed while the key is down: what the press sent would come before it, what the
    // release sends comes after it, and bytes of a key that must send nothing come before the
    // next "z".
    for (const Case& c : cases) {
        testkit::key_down(*window, c.keysym, c.state);
        key('z');
        testkit::key_up(*window, c.keysym, c.state);
        EXPECT_EQ(peer.read(1 + c.bytes.size()), "z" + c.bytes) << c.name;
    }
    key('z');
    EXPECT_EQ(peer.read(1), "z");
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
