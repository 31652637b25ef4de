// What a terminal tab shows of a server's MXP markup, from a scripted peer on 127.0.0.1 that
// agrees MXP by negotiation: every tag of a secure line, a line of many links, and the grey box
// of an image while it loads and after its download failed.
#include "support/name_dialog.hpp"
#include "support/telnet_peer.hpp"

#include "terminal/term_tab.hpp"
#include "testkit/loopback.hpp"

#include <FL/Fl.H>
#include <FL/fl_draw.H>
#include <gtest/gtest.h>
#include <stb/stb_image_write.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/ui_loop.hpp"  // last: it brings in X11 macros
#include "support/tab_session.hpp"

namespace orvane {
namespace {
// The names stay apart from those of the test files compiled with this one.
namespace mxp_tab {

using Session = test::TabSession;
using namespace std::chrono_literals;

// IAC WILL MXP, then the start of MXP once the tab has answered DO.
const std::string offer_mxp = "\xff\xfb\x5b";
const std::string start_mxp = "\xff\xfa\x5b\xff\xf0";

struct Kept {
    std::string text;
    std::vector<std::string> links;  // text > commands
};

// What the tab keeps after its own connect line.
Kept kept_after_connect(const vistra::RichText& display) {
    Kept kept;
    bool connected = false;
    for (const auto& entry : display.entries()) {
        if (!connected) {
            connected = entry.text.find("成功！") != std::string::npos;
            continue;
        }
        kept.text += entry.text;
        if (!entry.extras().action || entry.is_image) continue;
        std::string link = entry.text + " >";
        for (const auto& item : entry.extras().action->items) link += " " + item.cmd;
        kept.links.push_back(std::move(link));
    }
    return kept;
}

// A tab whose peer has agreed MXP with it; the account may keep more entries than the default.
TermTab& open_mxp_tab(Session& s, test::TelnetPeer& peer, std::optional<std::uint16_t> cache_size = std::nullopt) {
    dov::db::AccountInfoEntity account;
    account.profile = "probe";
    account.server_address = "127.0.0.1";
    account.server_port = peer.port();
    account.cache_size = cache_size;
    TermTab& tab = s.open(account);
    s.context.main.tab_strip->value(tab.ui.tab_group);
    EXPECT_TRUE(s.pump_until([&] { return peer.connections() == 1; }));
    peer.send(offer_mxp);
    EXPECT_TRUE(s.pump_until([&] { return peer.received().find("\xff\xfd\x5b") != std::string::npos; }));
    peer.send(start_mxp);
    return tab;
}

void close_tab(Session& s, TermTab& tab) {
    const std::uint64_t id = tab.tab_id;
    (*tab.close_action)();
    EXPECT_TRUE(s.pump_until([&] { return !s.context.open_tabs.contains(id); }));
}

TEST(MxpTab, EveryTagOfASecureLineWorksWholeAndInOneByteWrites) {
    const std::string lines =
        "\x1b[1z<SEND>north</SEND> <SEND>east</SEND>\r\n"
        "\x1b[1z<send href=\"d\"><send href=\"e\">deep</send></send>\r\n"
        "\x1b[1z<B>bold</B> or <send href=\"go\">x</send>\r\n"
        "\x1b[1z<send href=\"d\"><send href=\"e\">unclosed\r\n"
        "end\r\n";
    Session& s = test::tab_session();
    for (const std::size_t write : {lines.size(), std::size_t{1}}) {
        SCOPED_TRACE("writes of " + std::to_string(write) + " bytes");
        test::TelnetPeer peer;
        TermTab& tab = open_mxp_tab(s, peer);
        std::thread writer([&] {
            for (std::size_t at = 0; at < lines.size(); at += write) {
                peer.send(lines.substr(at, write));
                std::this_thread::sleep_for(200us);
            }
        });
        const auto& shown = tab.ui.display.entries();
    const bool ended = s.pump_until([&] { return !shown.empty() && shown.back().text.ends_with("end\n"); });
        writer.join();
        EXPECT_TRUE(ended);
        const Kept kept = kept_after_connect(tab.ui.display);
        EXPECT_EQ(kept.text, "\nnorth east\ndeep\nbold or x\nunclosed\nend\n") << "the connect line's end, then the lines";
        EXPECT_EQ(kept.links, (std::vector<std::string>{"north > north", "east > east", "deep > e", "x > go"}));
        close_tab(s, tab);
    }
}

// One server line of 20,000 links is shown whole, each link with its own command, and the last
// one, on the view's last rows, sends its command when the player picks it from its menu.
TEST(MxpTab, ALineOfTwentyThousandLinksShowsEveryLinkAndTheLastOneWorks) {
    constexpr int links = 20'000;
    std::string line = "\x1b[1z";
    std::vector<std::string> expected;
    for (int n = 0; n < links; ++n) {
        const std::string name = std::to_string(n);
        line += "<send href=\"go " + name + "\">l" + name + "</send> ";
        expected.push_back("l" + name + " > go " + name);
    }
    Session& s = test::tab_session();
    test::TelnetPeer peer;
    TermTab& tab = open_mxp_tab(s, peer, 50'000);
    std::thread writer([&] { peer.send(line + "\r\nend\r\n"); });  // as long as the tab takes to read it
    const auto& shown = tab.ui.display.entries();
    const bool ended = s.pump_until([&] { return !shown.empty() && shown.back().text.ends_with("end\n"); });
    writer.join();
    ASSERT_TRUE(ended);
    EXPECT_EQ(kept_after_connect(tab.ui.display).links, expected);

    const vistra::RichText& display = tab.ui.display;
    const auto& entries = display.entries();
    EXPECT_TRUE(std::all_of(entries.begin(), entries.end(), [](const vistra::DisplayEntry& entry) {
        return !entry.extras().action || entry.clickable;
    })) << "every link is clickable";
    std::size_t last_link = entries.size();
    while (last_link-- > 0 && !entries[last_link].extras().action) {}
    ASSERT_LT(last_link, entries.size());
    const vistra::DisplayEntry& link = entries[last_link];
    EXPECT_TRUE(link.clickable);
    // Once drawn it has its pieces; where the view shows the newest line 5 px above its bottom.
    ASSERT_TRUE(s.pump_until([&] { return !link.pieces.empty(); }));
    const Fl_Widget& frame = *display.frame();
    const vistra::Pos offset = entries.back().bounds.bottom + 5 - frame.h();
    const vistra::LinePiece& piece = *link.pieces.back();
    const int dx = piece.x + piece.w / 2, dy = static_cast<int>(piece.y - offset) + piece.h / 2;
    ASSERT_TRUE(dy > 0 && dy < frame.h()) << "the last link is in view";
    testkit::pump_for(100ms);  // the render after the line has filled the click areas
    test::choose_popup_entry(*display.frame(), dx, dy);
    EXPECT_TRUE(s.pump_until([&] { return peer.received().find("go 19999\r\n") != std::string::npos; }))
        << "the picked command reached the server";
    close_tab(s, tab);
}

// An HTTP server that gives one answer, to the first request.
class OneAnswerHttpPeer {
public:
    OneAnswerHttpPeer(std::string status, std::string body)
        : answer_("HTTP/1.1 " + status + "\r\nContent-Length: " + std::to_string(body.size()) +
                  "\r\nConnection: close\r\n\r\n" + body),
          listener_(testkit::listen_on_loopback(4)) {
        thread_ = std::thread([this] { answer_once(); });
    }
    ~OneAnswerHttpPeer() {
        thread_.join();
        ::close(listener_.socket);
    }
    std::uint16_t port() const { return listener_.port; }

private:
    void answer_once() {
        pollfd waiting{listener_.socket, POLLIN, 0};
        if (::poll(&waiting, 1, 20'000) != 1) return;
        const int client = ::accept(listener_.socket, nullptr, nullptr);
        if (client < 0) return;
        std::string request;
        char buffer[4096];
        while (request.find("\r\n\r\n") == std::string::npos) {
            const ssize_t n = ::read(client, buffer, sizeof buffer);
            if (n <= 0) break;
            request.append(buffer, static_cast<std::size_t>(n));
        }
        testkit::send_all(client, answer_);
        ::close(client);
    }

    std::string answer_;
    testkit::Listener listener_;
    std::thread thread_;
};

// The display's pixels, read back from its window: 0xRRGGBB by frame position.
class DrawnDisplay {
public:
    explicit DrawnDisplay(const vistra::RichText& display) : frame_(*display.frame()) {
        frame_.window()->make_current();
        pixels_.reset(fl_read_image(nullptr, frame_.x(), frame_.y(), frame_.w(), frame_.h()));
    }
    unsigned rgb(int x, int y) const {
        const unsigned char* p = pixels_.get() + (static_cast<std::size_t>(y) * frame_.w() + x) * 3;
        return (unsigned(p[0]) << 16) | (unsigned(p[1]) << 8) | p[2];
    }
    // Pixels of the rows y .. y + h - 1 that pass `in`, inside the box or outside it.
    int count(int y, int h, const vistra::LinePiece& box, bool inside, const std::function<bool(unsigned)>& in) const {
        int n = 0;
        for (int j = std::max(y, 0); j < std::min(y + h, frame_.h()); ++j)
            for (int i = 0; i < frame_.w(); ++i) {
                const bool in_box = i >= box.x && i < box.x + box.w && j >= box_top_ && j < box_top_ + box.h;
                if (in_box == inside && in(rgb(i, j))) ++n;
            }
        return n;
    }
    void set_box_top(int top) { box_top_ = top; }

private:
    const Fl_Widget& frame_;
    std::unique_ptr<unsigned char[]> pixels_;
    int box_top_ = 0;
};

bool placeholder_grey(unsigned c) { return c == 0xC0C0C0; }
// The caption's dark ink: below the tab's background (0x1C1C1C) in red, where the red text
// beside the picture never goes.
bool caption_ink(unsigned c) { return (c >> 16) < 0x18; }
bool red_text(unsigned c) { return (c >> 16) > 0x80 && ((c >> 8) & 0xFF) < 0x40; }

// While a picture loads, and after its download failed, its place shows a grey box of the size
// the server gave, with the caption inside it: nothing of it covers the red text on either side.
TEST(MxpTab, AnImageShowsAGreyBoxOfItsSizeWithItsCaptionInsideWhileLoadingAndAfterAFailure) {
    auto stalled = testkit::listen_on_loopback(8);  // takes the request and never answers
    OneAnswerHttpPeer failing("500 Broken", "");
    const auto image = [](std::uint16_t port, const std::string& rest) {
        return "\x1b[31mleft\x1b[1z<IMAGE FNAME=p.png URL=\"http://127.0.0.1:" + std::to_string(port) + "/\"" + rest +
               ">right\x1b[0m\r\n";
    };
    const std::string lines = image(stalled.port, " W=120 H=40") + image(stalled.port, "") +
                              image(failing.port(), " W=90 H=30") + "end\r\n";
    Session& s = test::tab_session();
    test::TelnetPeer peer;
    TermTab& tab = open_mxp_tab(s, peer);
    peer.send(lines);
    const vistra::RichText& display = tab.ui.display;
    const auto images = [&] {
        std::vector<const vistra::DisplayEntry*> found;
        for (const auto& entry : display.entries())
            if (entry.is_image) found.push_back(&entry);
        return found;
    };
    EXPECT_TRUE(s.pump_until([&] {
        const auto found = images();
        return found.size() == 3 && found[2]->text == "download failed" && !found[0]->pieces.empty();
    }));
    tab.ui.display.frame()->redraw();
    testkit::pump_for(300ms);
    Fl::flush();

    const auto found = images();
    ASSERT_EQ(found.size(), 3u);
    struct Expected {
        std::string caption;
        int w, h;
    };
    const Expected expected[] = {{"loading...", 120, 40}, {"loading...", 16, 16}, {"download failed", 90, 30}};
    const vistra::Pos bottom = display.entries().back().bounds.bottom;
    const int frame_h = display.frame()->h();
    const vistra::Pos scrolled = bottom + 5 > frame_h ? bottom + 5 - frame_h : 0;
    DrawnDisplay drawn(display);
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(expected[i].caption + " " + std::to_string(expected[i].w) + "x" + std::to_string(expected[i].h));
        const vistra::DisplayEntry& entry = *found[i];
        EXPECT_EQ(entry.text, expected[i].caption);
        ASSERT_FALSE(entry.pieces.empty());
        const vistra::LinePiece& box = *entry.pieces.back();
        EXPECT_EQ(box.w, expected[i].w);
        EXPECT_EQ(box.h, expected[i].h);
        const int top = static_cast<int>(box.y - scrolled);
        ASSERT_GE(top, 0);
        drawn.set_box_top(top);
        const int area = box.w * static_cast<int>(box.h);
        // The picture's rows and its margins above and below.
        const int band_y = top - 2, band_h = static_cast<int>(box.h) + 4;
        EXPECT_GT(drawn.count(band_y, band_h, box, true, placeholder_grey), area / 2);
        EXPECT_GT(drawn.count(band_y, band_h, box, true, caption_ink), 0) << "no caption in the box";
        EXPECT_EQ(drawn.count(band_y, band_h, box, false, caption_ink), 0) << "the caption spills out";
        // The rows of the next line may begin in the margin, and the tab's text is grey too.
        EXPECT_EQ(drawn.count(top, static_cast<int>(box.h), box, false, placeholder_grey), 0) << "grey beside the box";
        EXPECT_GT(drawn.count(band_y, band_h, box, false, red_text), 20) << "the text beside it is not drawn";
    }
    close_tab(s, tab);
    ::shutdown(stalled.socket, SHUT_RDWR);
    ::close(stalled.socket);
}

// A fetched picture is saved under the label of the tab's history file: its profile and the
// tab's ordinal.
TEST(MxpTab, APictureIsSavedUnderTheTabsHistoryLabel) {
    testkit::TempDir dir;
    const std::vector<std::uint8_t> rgb = {255, 0, 0};
    const std::string png_path = (dir / "a.png").string();
    ASSERT_TRUE(stbi_write_png(png_path.c_str(), 1, 1, 3, rgb.data(), 3));
    std::ifstream png_file(png_path, std::ios::binary);
    OneAnswerHttpPeer pictures("200 OK", std::string(std::istreambuf_iterator<char>(png_file), {}));
    Session& s = test::tab_session();
    test::TelnetPeer peer;
    TermTab& tab = open_mxp_tab(s, peer);
    ASSERT_TRUE(tab.ordinal);
    peer.send("\x1b[1z<IMAGE FNAME=pic.png URL=\"http://127.0.0.1:" + std::to_string(pictures.port()) + "/\">\r\n");
    std::string saved;
    EXPECT_TRUE(s.pump_until([&] {
        for (const auto& entry : tab.ui.display.entries())
            if (entry.is_image && entry.picture().cache_file) saved = entry.picture().cache_file->path;
        return !saved.empty();
    }));
    const std::string name = std::filesystem::path(saved).filename().string();
    EXPECT_NE(name.find("_probe_" + std::to_string(*tab.ordinal) + "_"), std::string::npos) << name;
    EXPECT_TRUE(name.ends_with("_pic.png")) << name;
    close_tab(s, tab);
}

}  // namespace mxp_tab
}  // namespace
}  // namespace orvane
