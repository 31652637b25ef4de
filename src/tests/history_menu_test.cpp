// History files read back: chunks between the receive-time markers and their text.
#include "app/history_menu.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace orvane {
namespace {

std::vector<std::string> chunks_of(const std::string& file) {
    std::istringstream in(file);
    std::vector<std::string> chunks;
    read_history_chunks(in, [&](std::string chunk) { chunks.push_back(std::move(chunk)); });
    return chunks;
}

TEST(HistoryFile, ChunksStartAfterEachMarker) {
    struct Case {
        std::string file;
        std::vector<std::string> chunks;
    };
    const Case cases[] = {
        {"^05:07.123456^ A^05:08.000001^ B", {" A", " B"}},
        {"no markers at all", {"no markers at all"}},
        {"", {}},
        {"^05:07.123456^ 1^2=3 ^ok", {" 1^2=3 ^ok"}},         // a caret that starts no marker stays
        {"^05:07.123456^ x^05:0", {" x^05:0"}},               // also when the file ends early
        {"^05:07.1234567 y", {"^05:07.1234567 y"}},           // 13 bytes, but the last is no caret
        {"^05:07.123456^^05:07.123457^ z", {" z"}},           // an empty chunk is not shown
        {"^05:07.123456^ " + std::string(18, '^'), {" " + std::string(18, '^')}},  // carets are text
        {"^05:07.123456^ a^^05:08.000001^ b", {" a^", " b"}},  // a marker right after a caret
        {"^05:07.123456^ ^ab:cd.efghij^", {" ^ab:cd.efghij^"}},  // the time's shape makes the marker
    };
    for (const Case& c : cases) EXPECT_EQ(chunks_of(c.file), c.chunks) << c.file;
}

TEST(HistoryFile, ChunkTextRestoresLineBreaksAndEscapes) {
    struct Case {
        std::string bytes;
        std::string text;
    };
    const Case cases[] = {
        {" a\\x0d\\x0a\r\nb", " a\nb"},                         // the file's own CR LF goes
        {"\\x1b[31mred\\x1b[0m", "\x1b[31mred\x1b[0m"},
        {"x\\x0d\\x00y", "xy"},
        {"bell\\x07 and \\x0a alone", "bell\\x07 and \\x0a alone"},  // other escapes stay
        {"bad \xff byte", "bad \xEF\xBF\xBD byte"},
        {"== 未完继续 (1/2) 继续下一页)\nmore\n== 未完继续 (2/2) 继续下一页)", "\nmore\n== 未完继续 (2/2) 继续下一页)"},
    };
    for (const Case& c : cases) EXPECT_EQ(history_chunk_text(c.bytes), c.text) << c.bytes;
}

TEST(HistoryFile, ChooserFilterNamesTheProfileFiles) {
    EXPECT_EQ(history_file_filter(std::nullopt), "Orvane History File\t");
    EXPECT_EQ(history_file_filter("guest@mud.example.net:8081"), "Orvane History File\t*guest_mud.example.net_8081*.txt");
}

}  // namespace
}  // namespace orvane
