#pragma once
// A scripted telnet server on 127.0.0.1 for the terminal tests. A thread accepts connections one
// after the other and gathers what each sends, so the test can pump the UI meanwhile and look
// at the bytes; the test speaks to the current connection.
#include "testkit/loopback.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace orvane::test {

class TelnetPeer {
public:
    TelnetPeer() {
        const auto listener = testkit::listen_on_loopback(4);
        listener_ = listener.socket;
        port_ = listener.port;
        const int small_buffer = 4096;  // the accepted connections take it on
        ::setsockopt(listener_, SOL_SOCKET, SO_RCVBUF, &small_buffer, sizeof small_buffer);
        thread_ = std::thread([this] { serve(); });
    }
    ~TelnetPeer() {
        stopping_ = true;
        thread_.join();
        drop_connection();
        ::close(listener_);
    }
    TelnetPeer(const TelnetPeer&) = delete;
    TelnetPeer& operator=(const TelnetPeer&) = delete;

    std::uint16_t port() const { return port_; }
    int connections() const { return accepted_.load(); }
    // Everything the current connection sent so far.
    std::string received() const {
        std::lock_guard lock(mutex_);
        return received_;
    }
    // While stopped, the current connection is not read: what the client sends piles up in the
    // sockets' buffers, which are kept small, until the client can write no more.
    void stop_reading(bool stopped) { not_reading_ = stopped; }
    // True once the current connection's client has closed it.
    bool client_closed() const { return client_closed_.load(); }
    // The client may see its connection open before this side has accepted it: both wait for it.
    void send(const std::string& bytes) {
        std::unique_lock lock(mutex_);
        if (wait_for_connection(lock)) (void)testkit::send_all(connection_, bytes);
    }
    // The server ends the connection after all it sent: its side closes for writing, and what
    // the client still sends is read on, so that no reset throws away what the client has not
    // read yet.
    void finish() {
        std::unique_lock lock(mutex_);
        if (wait_for_connection(lock)) ::shutdown(connection_, SHUT_WR);
    }
    // The server ends the connection.
    void hang_up() {
        std::unique_lock lock(mutex_);
        if (wait_for_connection(lock)) ::close(connection_);
        connection_ = -1;
    }

private:
    bool wait_for_connection(std::unique_lock<std::mutex>& lock) {
        return accepted_cv_.wait_for(lock, std::chrono::seconds(20), [this] { return connection_ >= 0; });
    }

    void drop_connection() {
        std::lock_guard lock(mutex_);
        if (connection_ >= 0) ::close(connection_);
        connection_ = -1;
    }

    void serve() {
        while (!stopping_) {
            int fd;
            {
                std::lock_guard lock(mutex_);
                fd = connection_;
            }
            if (fd >= 0 && not_reading_) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                continue;
            }
            pollfd watched{fd >= 0 ? fd : listener_, POLLIN, 0};
            if (::poll(&watched, 1, 20) <= 0) continue;
            if (fd < 0) {
                const int accepted = ::accept(listener_, nullptr, nullptr);
                {
                    std::lock_guard lock(mutex_);
                    connection_ = accepted;
                    received_.clear();
                    client_closed_ = false;
                    ++accepted_;
                }
                accepted_cv_.notify_all();
                continue;
            }
            char buffer[4096];
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            std::lock_guard lock(mutex_);
            if (fd != connection_) continue;
            if (n <= 0) {
                client_closed_ = true;
                ::close(connection_);
                connection_ = -1;
            } else {
                received_.append(buffer, static_cast<std::size_t>(n));
            }
        }
    }

    int listener_ = -1;
    int connection_ = -1;
    std::uint16_t port_ = 0;
    mutable std::mutex mutex_;
    std::condition_variable accepted_cv_;
    std::string received_;
    std::atomic<int> accepted_{0};
    std::atomic<bool> client_closed_{false};
    std::atomic<bool> not_reading_{false};
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

}  // namespace orvane::test
