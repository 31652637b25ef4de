// The program as main sets it up, for benchmarks that drive real tabs under its own UI loop,
// and the quiet server those tabs connect to.
#pragma once

#include "app/folders.hpp"

#include "dov_azu_support/db_support/database.hpp"
#include "dov_azu_support/script_runner/control_message.hpp"
#include "platform/fonts.hpp"
#include "platform/process.hpp"
#include "testkit/loopback.hpp"
#include "testkit/testkit.hpp"

#include <FL/Fl.H>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "app/ui_loop.hpp"  // last: it brings in X11 macros

// Accepts one client, sends it `greeting` at once, then says nothing until the client goes away.
class QuietServer {
public:
    explicit QuietServer(std::string_view greeting = {})
        : listener_(testkit::listen_on_loopback()), greeting_(greeting) {
        thread_ = std::thread([this] {
            const int client = ::accept(listener_.socket, nullptr, nullptr);
            if (!greeting_.empty()) testkit::send_all(client, greeting_);
            char byte;
            while (::recv(client, &byte, 1, 0) > 0) {
            }
            ::close(client);
        });
    }
    ~QuietServer() {
        thread_.join();
        ::close(listener_.socket);
    }
    std::uint16_t port() const { return listener_.port; }

private:
    testkit::Listener listener_;
    std::string greeting_;
    std::thread thread_;
};

// Its main window shown; one for all of a benchmark executable's iterations.
struct ProgramUnderBench {
    testkit::TempDir dir;
    dov::UiChannel channel;
    std::optional<orvane::UiContext> context;

    ProgramUnderBench() {
        orvane::share_one_malloc_arena();
        Fl::lock();
        orvane::set_command_line({"orvane", (dir / "logs").string(), (dir / "data").string(),
                                  (dir / "config").string(), (dir / "res").string(),
                                  (dir / "history").string()});
        (void)dov::db::init_database((dir / "data").string());
        dov::install_ui_channel(&channel);
        dov::create_control_channel();  // the tabs' script runners listen on it
        orvane::setup_fonts();
        context.emplace(orvane::build_main_window());
        auto& window = *context->main.main_window;
        window.show();
        testkit::pump_until([&] { return window.visible() != 0; });
    }
    ~ProgramUnderBench() { dov::install_ui_channel(nullptr); }

    // One turn of the UI loop: the toolkit's events, then the messages waiting for it.
    void handle_waiting(double seconds = 0.01) {
        Fl::wait(seconds);
        while (auto message = channel.try_take()) orvane::handle_ui_message(*context, std::move(*message));
    }

    // A tab on the server at `port` of 127.0.0.1, its triggers on when `package` has any.
    void open_tab(std::uint16_t port, dov::db::VersionPackage package, std::uint16_t cache_entries) {
        dov::db::AccountInfoEntity account;
        account.server_address = "127.0.0.1";
        account.server_port = port;
        account.cache_size = cache_entries;
        account.toggle_triggers = std::uint8_t(package.trigger_sets.empty() ? 0 : 1);
        orvane::handle_ui_message(*context, dov::ui::OpenTerminalTab{account, std::move(package)});
    }

    // The tab connects, takes its fonts, draws its first frame and writes its first lines.
    void settle() {
        const auto settled = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (std::chrono::steady_clock::now() < settled) handle_waiting(0.05);
    }

    void close_tabs() {
        (*context->open_tabs.begin()->second.close_action)();
        while (!context->open_tabs.empty()) handle_waiting();
    }
};
