#include "dov_azu_support/data_parsers/incoming_data_logger.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "testkit/testkit.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using dov::IncomingDataLogger;
using dov::LoggerMode;

constexpr auto kNeverFlushes = 24h;

std::vector<dov::MarkedPacket> sample_packets() {
    std::vector<dov::MarkedPacket> packets;
    packets.push_back({vistra::data_packet(vistra::new_text_item("A中")), 0});
    packets.push_back({vistra::packet::CursorPosition{3, 7}, 5});
    packets.push_back({vistra::data_packet(vistra::new_text_item("ok\r\n")), 0});
    return packets;
}

// Runs one chunk through a logger of that mode and returns what reached the file.
std::string logged(LoggerMode mode, std::string_view chunk, std::vector<dov::MarkedPacket> packets) {
    testkit::TempDir tmp;
    std::optional<std::string> path;
    {
        IncomingDataLogger logger("p", std::nullopt, mode, tmp.path(), kNeverFlushes);
        path = logger.file_path();
        EXPECT_TRUE(path);
        if (!path) return {};
        const std::size_t count = packets.size();
        logger.process(chunk, packets);
        EXPECT_EQ(packets.size(), count);
    }
    return testkit::file_text(*path);
}

const std::string kChunk = "\x1b[1mA中\tok\r\n\x7f";

TEST(IncomingDataLogger, TimedRawEscapesControlBytesAfterATimePrefix) {
    const std::string text = logged(LoggerMode::TimedRaw, kChunk, sample_packets());
    const std::regex prefix(R"(^\^[0-5][0-9]:[0-5][0-9]\.[0-9]{6}\^ )");
    std::smatch match;
    ASSERT_TRUE(std::regex_search(text, match, prefix)) << text;
    EXPECT_EQ(text.substr(match.length()), "\\x1b[1mA中\\x09ok\\x0d\\x0a\r\n\\x7f");
}

TEST(IncomingDataLogger, TextWritesThePacketTexts) {
    EXPECT_EQ(logged(LoggerMode::Text, kChunk, sample_packets()), "A中\x1b[3;7Hok\r\n");
    EXPECT_EQ(logged(LoggerMode::Text, kChunk, {}), "");
}

TEST(IncomingDataLogger, ByteDumpWritesNumbersThenTextsBetweenMarkers) {
    const std::string start = "\r\n↧↧↧↧↧↧\r\n";
    const std::string middle = "\r\n⇅⇅⇅⇅⇅⇅\r\n";
    const std::string end = "\r\n↥↥↥↥↥↥\r\n";
    ASSERT_EQ(start.size(), 22u);
    EXPECT_EQ(logged(LoggerMode::ByteDump, kChunk, sample_packets()),
              start + " 27,  91,  49, 109,  65, 228, 184, 173,   9, 111, 107,  13,  10, 127, " +
                  middle + "A中\x1b[3;7Hok\r\n" + end);

    std::string thirty_one(31, 'A');
    std::string numbers;
    for (int i = 0; i < 30; ++i) numbers += " 65, ";
    EXPECT_EQ(logged(LoggerMode::ByteDump, thirty_one, {}), start + numbers + "\r\n 65, " + middle + end);
    EXPECT_EQ(logged(LoggerMode::ByteDump, "", {}), start + middle + end);
}

TEST(IncomingDataLogger, LabelUsesTheTabsOwnOrdinal) {
    testkit::TempDir tmp;
    IncomingDataLogger first("北侠", 1, LoggerMode::TimedRaw, tmp.path(), kNeverFlushes);
    IncomingDataLogger second("北侠", 2, LoggerMode::TimedRaw, tmp.path(), kNeverFlushes);
    IncomingDataLogger plain("北侠", std::nullopt, LoggerMode::TimedRaw, tmp.path(), kNeverFlushes);
    const auto name = [](const IncomingDataLogger& logger) {
        return fs::path(logger.file_path().value_or("")).filename().string();
    };
    EXPECT_NE(name(first).find("_北侠_1_"), std::string::npos) << name(first);
    EXPECT_NE(name(second).find("_北侠_2_"), std::string::npos) << name(second);
    EXPECT_EQ(std::regex_replace(name(plain), std::regex("[0-9]"), "0"), "00000000_北侠_0000.txt");
}

TEST(IncomingDataLogger, FlushesWithinItsPeriodAndOnDrop) {
    testkit::TempDir tmp;
    {
        IncomingDataLogger logger("p", std::nullopt, LoggerMode::Text, tmp / "a", 20ms);
        auto packets = sample_packets();
        logger.process("", packets);
        const fs::path path = *logger.file_path();
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (fs::file_size(path) == 0 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(5ms);
        }
        EXPECT_EQ(testkit::file_text(path), "A中\x1b[3;7Hok\r\n");
    }
    // Dropping the chain right after a chunk: the text is in the file all the same.
    dov::ProcessorChain chain;
    auto logger = std::make_unique<IncomingDataLogger>("p", std::nullopt, LoggerMode::Text, tmp / "b", kNeverFlushes);
    const fs::path path = *logger->file_path();
    chain.push_back(std::move(logger));
    EXPECT_TRUE(dov::run_processor_chain(chain, "ok").empty());
    auto packets = sample_packets();
    chain.front()->process("", packets);
    EXPECT_EQ(fs::file_size(path), 0u);
    chain.clear();
    EXPECT_EQ(testkit::file_text(path), "A中\x1b[3;7Hok\r\n");
}

TEST(IncomingDataLogger, EveryChunkReachesTheFileInOrderPastTheWritersQueue) {
    testkit::TempDir tmp;
    std::string expected;
    fs::path path;
    {
        IncomingDataLogger logger("p", std::nullopt, LoggerMode::TimedRaw, tmp.path(), kNeverFlushes);
        path = *logger.file_path();
        std::vector<dov::MarkedPacket> packets;
        for (std::size_t n = 0; n < 4 * IncomingDataLogger::kQueuedPieces; ++n) {
            const std::string line = "line " + std::to_string(n);
            logger.process(line + "\n", packets);
            expected += line + "\\x0a\r\n";
        }
    }
    const std::regex prefix(R"(\^[0-5][0-9]:[0-5][0-9]\.[0-9]{6}\^ )");
    EXPECT_EQ(std::regex_replace(testkit::file_text(path), prefix, ""), expected);
}

TEST(IncomingDataLogger, OffOrWithoutAFileRecordsNothing) {
    testkit::TempDir tmp;
    {
        IncomingDataLogger off("p", std::nullopt, LoggerMode::Off, tmp / "off");
        EXPECT_FALSE(off.file_path());
        auto packets = sample_packets();
        off.process(kChunk, packets);
    }
    EXPECT_FALSE(fs::exists(tmp / "off"));

    std::ofstream(tmp / "file") << "x";
    IncomingDataLogger blocked("p", std::nullopt, LoggerMode::TimedRaw, tmp / "file" / "h");
    EXPECT_FALSE(blocked.file_path());
    auto packets = sample_packets();
    blocked.process(kChunk, packets);
    EXPECT_EQ(blocked.name(), "Incoming Data Logger");
}

}  // namespace
