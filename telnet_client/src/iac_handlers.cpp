#include "iac_handlers.hpp"

#include "platform/log.hpp"

#include <mutex>

namespace telnet {

namespace {

constexpr std::uint8_t reply_byte(Answer answer) {
    switch (answer) {
    case Answer::will: return WILL;
    case Answer::wont: return WONT;
    case Answer::do_: return DO;
    case Answer::dont: return DONT;
    default: return 0;
    }
}

using A = Answer;

std::mutex remote_flow_mutex;
RemoteFlowSink remote_flow_sink;

// A payload byte 255 is sent twice, so the peer never takes it for IAC.
void append_escaped(Bytes& out, const NawsSize& size) {
    for (auto b : size) {
        out.push_back(b);
        if (b == IAC) out.push_back(IAC);
    }
}

// Built outside the coroutines: g++ 12 cannot keep an initializer list in a coroutine frame,
// and replies are passed on as named values (it may destroy a temporary argument twice).
Bytes negotiation(std::uint8_t command, std::uint8_t option) { return {IAC, command, option}; }

Bytes terminal_type_reply(std::uint8_t option) { return {IAC, SB, option, 0, 'a', 'n', 's', 'i', IAC, SE}; }

Bytes naws_subnegotiation(std::uint8_t option, const NawsSize& size) {
    Bytes out{IAC, SB, option};
    append_escaped(out, size);
    out.insert(out.end(), {IAC, SE});
    return out;
}

Bytes naws_announcement(std::uint8_t option, const NawsSize& size) {
    Bytes out{IAC, WILL, option};
    auto sub = naws_subnegotiation(option, size);
    out.insert(out.end(), sub.begin(), sub.end());
    return out;
}

}  // namespace

TableHandler::TableHandler(TelnetSender sender, TelnetOption own_option, AnswerTable table, std::string failure_text,
                           const char* log_target)
    : sender_(std::move(sender)),
      own_option_(own_option),
      failure_text_(std::move(failure_text)),
      table_(table),
      log_(orvane::log::get(log_target)) {}

Answer TableHandler::answer_for(TelnetCommand command) const {
    switch (command) {
    case TelnetCommand::WILL: return table_.will;
    case TelnetCommand::WONT: return table_.wont;
    case TelnetCommand::DO: return table_.do_;
    case TelnetCommand::DONT: return table_.dont;
    case TelnetCommand::SB: return table_.sb;
    default: return table_.other;
    }
}

boost::asio::awaitable<void> TableHandler::handle(TelnetCommand command, std::optional<Bytes> payload,
                                                  std::uint8_t option) {
    const Answer answer_kind = answer_for(command);
    switch (answer_kind) {
    case A::nothing: break;
    case A::warn:
        log_->warn("未处理的服务端协商 {}, {}={}", command_name(command), option, option_name(own_option_));
        break;
    case A::error:
        SPDLOG_LOGGER_ERROR(log_, "异常处理逻辑 {}={}", option, option_name(option_from_code(option)));
        break;
    case A::own: co_await answer(command, payload, option); break;
    default: {
        auto bytes = negotiation(reply_byte(answer_kind), option);
        auto failure = failure_text(option);
        co_await reply(std::move(bytes), std::move(failure));
    }
    }
}

boost::asio::awaitable<void> TableHandler::answer(TelnetCommand, const std::optional<Bytes>&, std::uint8_t) {
    co_return;
}

std::string TableHandler::failure_text(std::uint8_t) const { return failure_text_; }

boost::asio::awaitable<void> TableHandler::reply(Bytes bytes, std::string failure_text) {
    auto sent = co_await send_bytes(sender_, std::move(bytes));
    if (!sent) SPDLOG_LOGGER_ERROR(log_, "{}{}", failure_text, sent.error().message);
}

DefaultIacHandler::DefaultIacHandler(TelnetSender sender, SharedNegotiation negotiation)
    : TableHandler(std::move(sender), TelnetOption::Unknown, {A::own, A::nothing, A::wont, A::wont, A::own, A::error},
                   ""),
      negotiation_(std::move(negotiation)) {}

boost::asio::awaitable<void> DefaultIacHandler::answer(TelnetCommand command, const std::optional<Bytes>&,
                                                       std::uint8_t option) {
    const bool mxp = option == mxp_option_code;
    if (mxp && negotiation_) negotiation_->mxp_agreed.store(true);
    if (command == TelnetCommand::SB) co_return;
    auto bytes = negotiation(mxp ? DO : DONT, option);
    auto failure = failure_text(option);
    co_await reply(std::move(bytes), std::move(failure));
}

std::string DefaultIacHandler::failure_text(std::uint8_t option) const {
    return "发送 " + std::string(option_name(option_from_code(option))) + " 响应数据失败：";
}

EchoHandler::EchoHandler(TelnetSender sender, SharedNegotiation negotiation)
    // The client never echoes the server's data back: DO ECHO is declined.
    : TableHandler(std::move(sender), TelnetOption::Echo, {A::do_, A::dont, A::wont, A::wont, A::warn, A::warn},
                   "发送ECHO响应数据失败："),
      negotiation_(std::move(negotiation)) {}

boost::asio::awaitable<void> EchoHandler::handle(TelnetCommand command, std::optional<Bytes> payload,
                                                 std::uint8_t option) {
    // While the server echoes (password prompts) the terminal keeps typed lines to itself.
    if (negotiation_ && (command == TelnetCommand::WILL || command == TelnetCommand::WONT)) {
        negotiation_->server_echo.store(command == TelnetCommand::WILL);
    }
    co_await TableHandler::handle(command, std::move(payload), option);
}

TerminalTypeHandler::TerminalTypeHandler(TelnetSender sender)
    : TableHandler(std::move(sender), TelnetOption::TerminalType, {A::warn, A::warn, A::will, A::warn, A::own, A::warn},
                   "发送TTYPE响应数据失败：") {}

boost::asio::awaitable<void> TerminalTypeHandler::answer(TelnetCommand, const std::optional<Bytes>&,
                                                         std::uint8_t option) {
    auto bytes = terminal_type_reply(option);
    std::string failure = "发送子协商结束失败：";
    co_await reply(std::move(bytes), std::move(failure));
}

SuppressGoAheadHandler::SuppressGoAheadHandler(TelnetSender sender)
    : TableHandler(std::move(sender), TelnetOption::SuppressGoAhead,
                   {A::nothing, A::warn, A::will, A::warn, A::warn, A::warn}, "发送SuppressGoAhead响应数据失败：") {}

NawsHandler::NawsHandler(TelnetSender sender, NawsSize size, SharedNegotiation negotiation)
    : TableHandler(std::move(sender), TelnetOption::NAWSNegotiateAboutWindowSize,
                   {A::warn, A::warn, A::own, A::warn, A::own, A::warn}, "发送NAWS响应数据失败："),
      size_(size),
      negotiation_(std::move(negotiation)) {}

boost::asio::awaitable<void> NawsHandler::answer(TelnetCommand command, const std::optional<Bytes>&,
                                                 std::uint8_t option) {
    const bool announce = command == TelnetCommand::DO;
    const NawsSize size = negotiation_ ? negotiation_->window_size() : size_;
    if (negotiation_ && announce) negotiation_->naws_agreed.store(true);
    auto bytes = announce ? naws_announcement(option, size) : naws_subnegotiation(option, size);
    std::string failure = announce ? failure_text_ : "发送子协商结束失败：";
    co_await reply(std::move(bytes), std::move(failure));
}

RefusingIacHandler::RefusingIacHandler(TelnetSender sender, TelnetOption option)
    : TableHandler(std::move(sender), option, {A::nothing, A::warn, A::wont, A::warn, A::warn, A::warn},
                   "发送" + std::string(option_name(option)) + "响应数据失败：") {}

RemoteFlowControlHandler::RemoteFlowControlHandler(TelnetSender sender, std::uint64_t tab_id)
    : TableHandler(std::move(sender), TelnetOption::RemoteFlowControl,
                   {A::nothing, A::warn, A::will, A::warn, A::own, A::warn}, "发送RemoteFlowControl响应数据失败："),
      tab_id_(tab_id) {}

boost::asio::awaitable<void> RemoteFlowControlHandler::answer(TelnetCommand, const std::optional<Bytes>& payload,
                                                              std::uint8_t) {
    const std::uint8_t value = payload && !payload->empty() ? payload->front() : 0;
    RemoteFlowSink sink;
    {
        std::lock_guard lock(remote_flow_mutex);
        sink = remote_flow_sink;
    }
    if (sink) sink(tab_id_, value);
    co_return;
}

void set_remote_flow_sink(RemoteFlowSink sink) {
    std::lock_guard lock(remote_flow_mutex);
    remote_flow_sink = std::move(sink);
}

Compress2Handler::Compress2Handler(TelnetSender sender, CompressionFlag compression)
    : TableHandler(std::move(sender), TelnetOption::Compress2,
                   {A::do_, A::nothing, A::nothing, A::nothing, A::own, A::nothing}, "发送COMPRESS2响应数据失败：",
                   "telnet_client::mud_protocols"),
      compression_(std::move(compression)) {}

boost::asio::awaitable<void> Compress2Handler::answer(TelnetCommand, const std::optional<Bytes>&, std::uint8_t) {
    compression_->store(true);
    co_return;
}

NawsSize naws_size_bytes(std::uint16_t width, std::uint16_t height) {
    return {static_cast<std::uint8_t>(width >> 8), static_cast<std::uint8_t>(width & 0xFF),
            static_cast<std::uint8_t>(height >> 8), static_cast<std::uint8_t>(height & 0xFF)};
}

Bytes naws_update(const NawsSize& size) {
    return naws_subnegotiation(option_code(TelnetOption::NAWSNegotiateAboutWindowSize), size);
}

NawsSize NegotiatedOptions::window_size() const {
    const std::uint32_t w = window.load();
    return naws_size_bytes(static_cast<std::uint16_t>(w >> 16), static_cast<std::uint16_t>(w & 0xFFFF));
}

Bytes naws_message(const NawsSize& size) {
    return naws_announcement(option_code(TelnetOption::NAWSNegotiateAboutWindowSize), size);
}

void register_iac_handlers(IacHandlerMap& map, const TelnetSender& sender, const NawsSize& naws_size,
                           const CompressionFlag& compression, std::uint64_t tab_id,
                           SharedNegotiation negotiation) {
    map[TelnetOption::Unknown] = std::make_unique<DefaultIacHandler>(sender, negotiation);
    map[TelnetOption::Echo] = std::make_unique<EchoHandler>(sender, negotiation);
    map[TelnetOption::TerminalType] = std::make_unique<TerminalTypeHandler>(sender);
    map[TelnetOption::SuppressGoAhead] = std::make_unique<SuppressGoAheadHandler>(sender);
    map[TelnetOption::RemoteFlowControl] = std::make_unique<RemoteFlowControlHandler>(sender, tab_id);
    map[TelnetOption::NAWSNegotiateAboutWindowSize] = std::make_unique<NawsHandler>(sender, naws_size, negotiation);
    for (auto option : {TelnetOption::TerminalSpeed, TelnetOption::XDisplayLocation,
                        TelnetOption::NewEnvironmentOption, TelnetOption::Status}) {
        map[option] = std::make_unique<RefusingIacHandler>(sender, option);
    }
    map[TelnetOption::Compress2] = std::make_unique<Compress2Handler>(sender, compression);
}

}  // namespace telnet
