// Bytes per second from the socket to the terminal queue (reader + dispatcher), for plain text
// and for an MCCP2 stream. A loopback server keeps the socket full; each iteration takes one
// block's worth of text off the terminal queue.
#include <utility>

#include "platform/runtime.hpp"
#include "telnet_client/telnet_client.hpp"
#include "testkit/loopback.hpp"

#include <benchmark/benchmark.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <string>
#include <thread>

namespace {

using namespace telnet;

// About 1 MiB of MUD output: coloured lines, Chinese text, now and then a GA.
std::string text_block() {
    std::string block;
    for (int n = 0; block.size() < (1 << 20); ++n) {
        block += "\x1b[1;32m【闲聊】张三：\x1b[0m You see a path to the north " + std::to_string(n) + ".\r\n";
        if (n % 16 == 0) block += "\xff\xf9";
    }
    return block;
}

std::string text_bytes_of(const std::string& block) {
    std::string text;
    for (std::size_t i = 0; i < block.size(); ++i) {
        if (static_cast<unsigned char>(block[i]) == 255) {
            ++i;
            continue;
        }
        text += block[i];
    }
    return text;
}

// Every piece opens its own compressed stream and ends it, so pieces can follow each other.
std::string compressed_piece(const std::string& block) {
    uLongf length = compressBound(block.size());
    std::string out(length, '\0');
    compress2(reinterpret_cast<Bytef*>(out.data()), &length, reinterpret_cast<const Bytef*>(block.data()), block.size(),
              Z_BEST_SPEED);
    out.resize(length);
    return std::string("\xff\xfa\x56\xff\xf0", 5) + out;
}

// Sends `piece` again and again until the client goes away.
class Server {
public:
    explicit Server(std::string piece) : piece_(std::move(piece)), listener_(testkit::listen_on_loopback()) {
        thread_ = std::thread([this] {
            const int connection = ::accept(listener_.socket, nullptr, nullptr);
            while (testkit::send_all(connection, piece_)) {
            }
            ::close(connection);
        });
    }
    ~Server() {
        thread_.join();
        ::close(listener_.socket);
    }
    std::uint16_t port() const { return listener_.port; }

private:
    std::string piece_;
    testkit::Listener listener_;
    std::thread thread_;
};

void receive(benchmark::State& state, bool compressed) {
    const std::string block = text_block();
    const std::size_t text_size = text_bytes_of(block).size();
    Server server(compressed ? compressed_piece(block) : block);

    orvane::Runtime runtime(2, 1);
    auto outgoing = OutgoingQueue::make(64);
    auto terminal = TerminalQueue::make(64);
    auto stop = StopQueue::make(1);
    TelnetSender sender(std::move(outgoing.sender));
    TelnetClient client("127.0.0.1", server.port(), 5);
    auto connected = boost::asio::co_spawn(runtime.executor(),
                                           client.connect(sender, naws_size_bytes(100, 30), 1, std::move(terminal.sender),
                                                          std::move(outgoing.receiver), std::move(stop.receiver)),
                                           boost::asio::use_future)
                         .get();
    if (!connected) {
        state.SkipWithError(connected.error().text().c_str());
        return;
    }
    std::size_t owed = 0;  // text received beyond the last iteration's block
    for (auto _ : state) {
        while (owed < text_size) {
            auto item = terminal.receiver.recv();
            if (!item || !*item) {
                state.SkipWithError("connection ended");
                return;
            }
            owed += (*item)->size();
        }
        owed -= text_size;
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text_size));
    (void)stop.sender.try_send(std::monostate{});
    while (auto item = terminal.receiver.recv()) {
        if (!*item) break;
    }
}

void BM_PlainText(benchmark::State& state) { receive(state, false); }
void BM_Mccp2Text(benchmark::State& state) { receive(state, true); }

BENCHMARK(BM_PlainText)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Mccp2Text)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
