#include "dov_azu_support/data_parsers/mxp_image_processor.hpp"
#include "dov_azu_support/data_parsers/mxp_processor.hpp"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <thread>

#include "platform/runtime.hpp"
#include "testkit/child_test.hpp"
#include "testkit/loopback.hpp"
#include "testkit/testkit.hpp"

namespace dov {
namespace {

using namespace std::chrono_literals;

// A one-request-per-connection HTTP server on 127.0.0.1 with fixed answers by path.
class TinyHttpServer {
public:
    explicit TinyHttpServer(std::map<std::string, std::pair<int, std::string>> answers)
        : answers_(std::move(answers)), listener_(testkit::listen_on_loopback(8)) {
        thread_ = std::thread([this] { serve(); });
    }
    ~TinyHttpServer() {
        shutdown(listener_.socket, SHUT_RDWR);
        close(listener_.socket);
        thread_.join();
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(listener_.port) + "/"; }
    std::vector<std::string> requests() {
        std::lock_guard lock(mutex_);
        return requests_;
    }

private:
    void serve() {
        for (;;) {
            int client = accept(listener_.socket, nullptr, nullptr);
            if (client < 0) return;
            std::string request;
            char buffer[4096];
            while (request.find("\r\n\r\n") == std::string::npos) {
                ssize_t n = read(client, buffer, sizeof buffer);
                if (n <= 0) break;
                request.append(buffer, static_cast<std::size_t>(n));
            }
            std::string path = request.substr(4, request.find(' ', 4) - 4);
            auto it = answers_.find(path);
            auto [status, body] = it == answers_.end() ? std::pair<int, std::string>{404, "no"} : it->second;
            std::string reply = "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Length: " +
                                std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
            // Kept before the reply: the client may judge as soon as the answer is read.
            {
                std::lock_guard lock(mutex_);
                requests_.push_back(request);
            }
            testkit::send_all(client, reply);
            close(client);
        }
    }

    std::map<std::string, std::pair<int, std::string>> answers_;
    testkit::Listener listener_;
    std::thread thread_;
    std::mutex mutex_;
    std::vector<std::string> requests_;
};

struct Outcomes {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<MxpImageOutcome> got;
    ImageOutcomeSink sink() {
        return [this](MxpImageOutcome o) {
            std::lock_guard lock(mutex);
            got.push_back(std::move(o));
            changed.notify_all();
        };
    }
    std::vector<MxpImageOutcome> wait_for(std::size_t n) {
        std::unique_lock lock(mutex);
        changed.wait_for(lock, 30s, [&] { return got.size() >= n; });
        return got;
    }
};

TEST(MxpImage, DownloadsSavesAndReportsEachPlaceholder) {
    const std::string png(100, 'P');
    TinyHttpServer server({{"/pics/a.png", {200, png}}, {"/pics/big.png", {200, std::string(4096, 'B')}}});
    testkit::TempDir dir;
    Outcomes outcomes;
    auto client = std::make_shared<ImageHttpClient>();
    client->max_body = 1024;
    telnet::OutgoingQueue::Ends queue = telnet::OutgoingQueue::make(4);
    MxpProcessor mxp{telnet::TelnetSender(queue.sender)};
    mxp.add_tag_handler(std::make_shared<MxpImageProcessor>(ImageTarget{"game", dir.path()}, 9, client, outcomes.sink()));
    std::vector<MarkedPacket> packets;
    for (std::string text : {std::string("\x1b[1z<SUPPORT>"),
                             "x\x1b[1z<IMAGE FNAME=a.png URL=\"" + server.url() + "pics/\" W=20 H=abc>y",
                             "\x1b[1z<IMAGE FNAME=\"missing.png\" URL=\"" + server.url() + "pics\">",
                             "\x1b[1z<IMAGE FNAME=big.png URL=\"" + server.url() + "pics/\">",
                             std::string("\x1b[1z<IMAGE URL=\"http://127.0.0.1:1/\">")})
        packets.push_back({vistra::data_packet(vistra::new_text_item(text)), 0});
    mxp.process("", packets);

    std::vector<std::int64_t> placeholder_ids;
    std::vector<std::string> texts;
    for (const auto& p : packets) {
        const auto& item = *std::get<vistra::packet::Data>(p.packet).item;
        texts.push_back(item.text);
        if (item.is_image) {
            placeholder_ids.push_back(item.id);
            EXPECT_EQ(item.action->title, "图片操作");
        }
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"x", "loading...", "y", "loading...", "loading...", "failed"}));
    ASSERT_EQ(placeholder_ids.size(), 4u);

    auto got = outcomes.wait_for(3);
    ASSERT_EQ(got.size(), 3u);
    std::map<std::int64_t, MxpImageOutcome> by_id;
    for (auto& o : got) {
        auto* l = std::get_if<MxpImageLoaded>(&o);
        by_id.emplace(l ? l->item_id : std::get<MxpImageFailed>(o).patch.id, o);
    }
    auto* loaded = std::get_if<MxpImageLoaded>(&by_id.at(placeholder_ids[0]));
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->tab_id, 9u);
    EXPECT_EQ(loaded->width, 20u);
    EXPECT_EQ(loaded->height, 16u);
    ASSERT_TRUE(loaded->path);
    EXPECT_TRUE(loaded->path->starts_with(dir.path().string()));
    EXPECT_TRUE(loaded->path->ends_with("_a.png")) << *loaded->path;
    std::ifstream saved(*loaded->path, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(saved), {}), png);
    for (std::size_t i : {1u, 2u}) {  // 404, oversized
        auto* failed = std::get_if<MxpImageFailed>(&by_id.at(placeholder_ids[i]));
        ASSERT_TRUE(failed) << i;
        EXPECT_EQ(failed->patch.text, "download failed");
        EXPECT_EQ(failed->tab_id, 9u);
    }
    bool saw_agent = false, saw_path = false;
    for (const auto& r : server.requests()) {
        saw_agent |= r.find("User-Agent: orvane/2.0.0\r\n") != std::string::npos;
        saw_path |= r.starts_with("GET /pics/a.png HTTP/1.1");
    }
    EXPECT_TRUE(saw_agent);
    EXPECT_TRUE(saw_path);
}

// A server that never answers: every download to it waits for its time-out.
TEST(MxpImage, StalledDownloadsKeepToTheirOwnBoundedPool) {
    auto silent = testkit::listen_on_loopback(64);
    const std::string url = "http://127.0.0.1:" + std::to_string(silent.port) + "/";
    testkit::TempDir dir;
    Outcomes outcomes;
    auto client = std::make_shared<ImageHttpClient>();
    client->connect_timeout = 20s;
    client->total_timeout = 20s;
    telnet::OutgoingQueue::Ends queue = telnet::OutgoingQueue::make(4);
    MxpProcessor mxp{telnet::TelnetSender(queue.sender)};
    mxp.add_tag_handler(std::make_shared<MxpImageProcessor>(ImageTarget{"game", dir.path()}, 3, client, outcomes.sink()));
    const std::size_t tags = kMostUnfinishedDownloads + 4;
    std::vector<MarkedPacket> packets{{vistra::data_packet(vistra::new_text_item("\x1b[1z<SUPPORT>")), 0}};
    for (std::size_t i = 0; i < tags; ++i) {
        const std::string tag = "\x1b[1z<IMAGE FNAME=p" + std::to_string(i) + ".png URL=\"" + url + "\">";
        packets.push_back({vistra::data_packet(vistra::new_text_item(tag)), 0});
    }
    mxp.process("", packets);

    // Those past the limit fail at once; the others wait without taking a blocking thread.
    const auto refused = outcomes.wait_for(tags - kMostUnfinishedDownloads);
    EXPECT_EQ(refused.size(), tags - kMostUnfinishedDownloads);
    for (const auto& outcome : refused) {
        const auto* failed = std::get_if<MxpImageFailed>(&outcome);
        ASSERT_TRUE(failed);
        EXPECT_EQ(failed->patch.text, "download failed");
    }
    std::promise<void> ran;
    orvane::runtime().spawn_blocking([&] { ran.set_value(); });
    EXPECT_EQ(ran.get_future().wait_for(5s), std::future_status::ready);
    EXPECT_EQ(outcomes.wait_for(0).size(), tags - kMostUnfinishedDownloads);

    // The server goes away: the waiting downloads fail one by one, each reported once.
    shutdown(silent.socket, SHUT_RDWR);
    close(silent.socket);
    EXPECT_EQ(outcomes.wait_for(tags).size(), tags);
}

// A server that never answers holds only its own share of the threads: the pictures of
// another server arrive meanwhile.
TEST(MxpImage, ASlowServerDoesNotHoldUpTheOthers) {
    auto silent = testkit::listen_on_loopback(64);
    TinyHttpServer fast({{"/a.png", {200, std::string(100, 'P')}}});
    testkit::TempDir dir;
    Outcomes outcomes;
    auto client = std::make_shared<ImageHttpClient>();
    client->total_timeout = 60s;
    client->low_speed_time = 60s;
    telnet::OutgoingQueue::Ends queue = telnet::OutgoingQueue::make(4);
    MxpProcessor mxp{telnet::TelnetSender(queue.sender)};
    mxp.add_tag_handler(std::make_shared<MxpImageProcessor>(ImageTarget{"game", dir.path()}, 3, client, outcomes.sink()));
    std::vector<MarkedPacket> packets{{vistra::data_packet(vistra::new_text_item("\x1b[1z<SUPPORT>")), 0}};
    const std::string slow_url = "http://127.0.0.1:" + std::to_string(silent.port) + "/";
    for (std::size_t i = 0; i < kDownloadThreads; ++i) {
        const std::string tag = "\x1b[1z<IMAGE FNAME=s" + std::to_string(i) + ".png URL=\"" + slow_url + "\">";
        packets.push_back({vistra::data_packet(vistra::new_text_item(tag)), 0});
    }
    for (int i = 0; i < 3; ++i) {
        packets.push_back(
            {vistra::data_packet(vistra::new_text_item("\x1b[1z<IMAGE FNAME=a.png URL=\"" + fast.url() + "\">")), 0});
    }
    mxp.process("", packets);

    const auto arrived = outcomes.wait_for(3);
    ASSERT_EQ(arrived.size(), 3u) << "the fast server's pictures waited for the slow one";
    for (const auto& outcome : arrived) EXPECT_TRUE(std::holds_alternative<MxpImageLoaded>(outcome));

    shutdown(silent.socket, SHUT_RDWR);
    close(silent.socket);
    EXPECT_EQ(outcomes.wait_for(3 + kDownloadThreads).size(), 3 + kDownloadThreads);
}

// The image menu's "refresh": a new picture is reported, an empty answer marks the item failed,
// and a server error leaves the item as it is.
TEST(MxpImage, ARefreshReportsOnlyWhatChangesThePicture) {
    TinyHttpServer server({{"/pics/a.png", {200, std::string(100, 'P')}}, {"/pics/empty.png", {200, ""}},
                           {"/pics/down.png", {500, "no"}}});
    testkit::TempDir dir;
    Outcomes outcomes;
    const auto client = std::make_shared<const ImageHttpClient>();
    const ImageTarget target{"game", dir.path()};
    redownload_image(server.url() + "pics/down.png", 4, target, 2, 16, 16, client, outcomes.sink());
    redownload_image(server.url() + "pics/a.png", 4, target, 1, 30, 20, client, outcomes.sink());
    redownload_image(server.url() + "pics/empty.png", 4, target, 3, 16, 16, client, outcomes.sink());

    auto got = outcomes.wait_for(2);
    ASSERT_EQ(got.size(), 2u);
    std::map<std::int64_t, MxpImageOutcome> by_id;
    for (auto& o : got) {
        auto* l = std::get_if<MxpImageLoaded>(&o);
        by_id.emplace(l ? l->item_id : std::get<MxpImageFailed>(o).patch.id, o);
    }
    ASSERT_FALSE(by_id.contains(2)) << "a server error changed the item";
    const auto* loaded = std::get_if<MxpImageLoaded>(&by_id.at(1));
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->width, 30u);
    EXPECT_EQ(loaded->height, 20u);
    ASSERT_TRUE(loaded->path);
    EXPECT_TRUE(loaded->path->ends_with("_a.png")) << *loaded->path;
    const auto* failed = std::get_if<MxpImageFailed>(&by_id.at(3));
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->patch.text, "download failed");
}

// Run alone in a child: it ends while a download waits for a server that never answers.
TEST(MxpImage, DISABLED_EndsWhileADownloadWaits) {
    auto silent = testkit::listen_on_loopback(4);
    auto client = std::make_shared<ImageHttpClient>();
    client->connect_timeout = client->total_timeout = client->low_speed_time = 60s;
    testkit::TempDir dir;
    redownload_image("http://127.0.0.1:" + std::to_string(silent.port) + "/p.png", 1, ImageTarget{"game", dir.path()}, 1,
                     16, 16, client, {});
    pollfd asked{silent.socket, POLLIN, 0};
    ASSERT_EQ(poll(&asked, 1, 10'000), 1);
}

// The downloads in progress give up when the program ends, which waits for their threads:
// none of them runs on while the program's statics are destroyed.
TEST(MxpImage, ADownloadInProgressGivesUpWhenTheProgramEnds) {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(testkit::run_test_in_child("MxpImage", "DISABLED_EndsWhileADownloadWaits", {}));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 30s) << "the end waited for the download's time-out";
}

TEST(MxpImage, OnlyHttpAndHttpsAreFetched) {
    testkit::TempDir dir;
    std::ofstream(dir / "secret") << "x";
    auto got = http_get(ImageHttpClient{}, "file://" + (dir / "secret").string());
    EXPECT_FALSE(got);
}

}  // namespace
}  // namespace dov
