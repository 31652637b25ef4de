#pragma once
// The client's side of option negotiation: one handler per option, called by the dispatcher.
#include <utility>

#include "telnet_client/telnet_option.hpp"
#include "telnet_client/telnet_sender.hpp"

#include <boost/asio/awaitable.hpp>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace telnet {

class IacHandler {
public:
    virtual ~IacHandler() = default;
    // `payload` is present for SB only; `option` is the byte the server sent (for SB the
    // option's code). Failures are logged inside; the dispatcher waits for it to finish.
    virtual boost::asio::awaitable<void> handle(TelnetCommand command, std::optional<Bytes> payload,
                                                std::uint8_t option) = 0;
};

using IacHandlerMap = std::map<TelnetOption, std::unique_ptr<IacHandler>>;

// Width high, width low, height high, height low.
using NawsSize = std::array<std::uint8_t, 4>;
using CompressionFlag = std::shared_ptr<std::atomic<bool>>;

NawsSize naws_size_bytes(std::uint16_t width, std::uint16_t height);
// IAC WILL NAWS IAC SB NAWS <size> IAC SE, a size byte 255 doubled.
Bytes naws_message(const NawsSize& size);
// IAC SB NAWS <size> IAC SE alone: a new size once the server has agreed to NAWS.
Bytes naws_update(const NawsSize& size);

// Where a server's remote-flow value goes: start-up installs a function that posts it to the
// tab's display. Any thread; until one is installed (and when it fails) the value is dropped.
using RemoteFlowSink = std::function<void(std::uint64_t tab_id, std::uint8_t value)>;
void set_remote_flow_sink(RemoteFlowSink sink);

// What the negotiation of a connection settled, shared with the terminal that owns it.
struct NegotiatedOptions {
    std::atomic<bool> naws_agreed{false};  // the server sent DO NAWS
    std::atomic<bool> server_echo{false};  // the server said WILL ECHO (and not WONT since)
    std::atomic<bool> mxp_agreed{false};   // the server said WILL MXP or started its sub-negotiation
    // Columns in the high half, rows in the low half: what NAWS reports when the server asks.
    std::atomic<std::uint32_t> window{0};

    void set_window(std::uint16_t columns, std::uint16_t rows) {
        window.store(static_cast<std::uint32_t>(columns) << 16 | rows);
    }
    NawsSize window_size() const;
    // A new connection starts with nothing agreed.
    void reset_agreements() {
        naws_agreed.store(false);
        server_echo.store(false);
        mxp_agreed.store(false);
    }
};
using SharedNegotiation = std::shared_ptr<NegotiatedOptions>;

// Puts the client's eleven handlers into `map`, replacing any already there. With
// `negotiation`, NAWS reports its current window instead of `naws_size` and the agreements are
// recorded there.
void register_iac_handlers(IacHandlerMap& map, const TelnetSender& sender, const NawsSize& naws_size,
                           const CompressionFlag& compression, std::uint64_t tab_id,
                           SharedNegotiation negotiation = nullptr);

}  // namespace telnet
