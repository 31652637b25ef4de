// A history file replayed into a live display, colours and links included.
#include "app/history_menu.hpp"

#include "platform/fonts.hpp"
#include "testkit/testkit.hpp"

#include <gtest/gtest.h>

#include <FL/Fl_Double_Window.H>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace orvane {
namespace {

// A shown display to replay into, with the cells of the viewer's text size and font.
struct ReplayView {
    std::unique_ptr<Fl_Double_Window> window = std::make_unique<Fl_Double_Window>(400, 300);
    vistra::RichText display{0, 0, 400, 300};
    std::shared_ptr<std::atomic<std::int32_t>> size = std::make_shared<std::atomic<std::int32_t>>(16);
    std::shared_ptr<std::atomic<vistra::Font>> font = std::make_shared<std::atomic<vistra::Font>>(0);

    ReplayView() {
        window->end();
        window->show();
    }
    bool replay(const std::filesystem::path& file) { return replay_history_file(file, display, size, font); }
};

TEST(HistoryReplay, FileComesBackAsTheLiveDisplayShowedIt) {
    setup_fonts();
    testkit::TempDir dir;
    const auto file = dir / "guest_h_23.txt";
    std::ofstream(file, std::ios::binary)
        << "^05:07.023456^ \\x1b[1z<SUPPORT>"  // the server's question that turns MXP on
        << "^05:07.123456^ \\x1b[31m红字\\x1b[0m\\x0d\\x0a\r\n"
        << "^05:07.223456^ \\x1b[1z<SEND href=\"look\">看</SEND> plain\\x0d\\x0a\r\n";
    ReplayView view;
    vistra::RichText& display = view.display;
    ASSERT_TRUE(view.replay(file));
    EXPECT_TRUE(testkit::pump_until([&] { return display.entries().size() >= 3; }));

    std::string text;
    bool red = false, link = false;
    for (const auto& entry : display.entries()) {
        text += entry.text;
        if (entry.text.find("红字") != std::string::npos) red = entry.fg_color != vistra::white_index;
        if (entry.text == "看") link = entry.extras().action && entry.clickable;
    }
    EXPECT_EQ(text, "  红字\n 看 plain\n");  // each chunk keeps the blank after its marker
    EXPECT_TRUE(red);
    EXPECT_TRUE(link);
    EXPECT_FALSE(view.replay(dir / "missing.txt"));
}

// The server agreed MXP by telnet negotiation, which leaves no trace in the file: its links come
// back as links all the same, and a last prompt that ends inside a link still shows.
TEST(HistoryReplay, LinksOfAnMxpAgreedByNegotiationComeBack) {
    setup_fonts();
    testkit::TempDir dir;
    const auto file = dir / "guest_h_25.txt";
    std::ofstream(file, std::ios::binary)
        << "^05:07.023456^ \\x1b[7zExits: [ \\x1b[1z<send>\\x1b[7zn\\x1b[1z</send>\\x1b[7z"
        << " \\x1b[1z<send>\\x1b[7ze\\x1b[1z</send>\\x1b[7z ]\\x0d\\x0a\r\n"
        << "^05:07.123456^ Choose: \\x1b[1z<send>\\x1b[7z1";
    ReplayView view;
    ASSERT_TRUE(view.replay(file));
    const vistra::RichText& display = view.display;
    std::string text;
    std::vector<std::string> links;
    for (const auto& entry : display.entries()) {
        text += entry.text;
        if (entry.extras().action && entry.clickable) links.push_back(entry.text);
    }
    EXPECT_EQ(text, " Exits: [ n e ]\n Choose: 1");
    EXPECT_EQ(links, (std::vector<std::string>{"n", "e"}));
}

// A session whose server cleared the screen and moved the cursor comes back with every line.
TEST(HistoryReplay, ASessionWithCursorMovesShowsEveryLine) {
    setup_fonts();
    testkit::TempDir dir;
    const auto file = dir / "guest_h_24.txt";
    std::vector<std::string> lines{"before the clear"};
    {
        std::ofstream out(file, std::ios::binary);
        out << "^05:07.023456^ before the clear\\x0d\\x0a\\x1b[H\\x1b[J\r\n";
        for (int i = 0; i < 40; ++i) {
            lines.push_back("line " + std::to_string(i));
            out << "^05:07.1" << (10000 + i) << "^ " << (i == 3 ? "\\x1b[4C" : "") << lines.back() << "\\x0d\\x0a\r\n";
        }
        out << "^05:07.923456^ \\x1b[1;1H\\x1b[2Kstatus\r\n";
        lines.push_back("status");
    }
    ReplayView view;
    vistra::RichText& display = view.display;
    display.set_cache_size(1000);
    ASSERT_TRUE(view.replay(file));
    EXPECT_EQ(display.panel(), nullptr) << "the replay ends any screen";
    std::string text;
    for (const auto& entry : display.entries()) text += entry.text;
    std::size_t at = 0;
    for (const std::string& line : lines) {
        const std::size_t found = text.find(line, at);
        ASSERT_NE(found, std::string::npos) << line << " missing from: " << text;
        at = found + line.size();
    }
}

}  // namespace
}  // namespace orvane
