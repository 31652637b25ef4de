#pragma once
#include "telnet_client/iac_handler.hpp"

#include "platform/log.hpp"

#include <string>

namespace telnet {

// What a handler does with one command of the server.
enum class Answer : std::uint8_t { nothing, warn, error, will, wont, do_, dont, own };

// By command: WILL, WONT, DO, DONT, SB, and SE together with anything else.
struct AnswerTable {
    Answer will, wont, do_, dont, sb, other;
};

// A handler whose answers follow a fixed table; `own` answers come from answer().
class TableHandler : public IacHandler {
public:
    boost::asio::awaitable<void> handle(TelnetCommand command, std::optional<Bytes> payload,
                                        std::uint8_t option) override;

protected:
    TableHandler(TelnetSender sender, TelnetOption own_option, AnswerTable table, std::string failure_text,
                 const char* log_target = "telnet_client::iac_handlers");

    virtual boost::asio::awaitable<void> answer(TelnetCommand command, const std::optional<Bytes>& payload,
                                                std::uint8_t option);
    boost::asio::awaitable<void> reply(Bytes bytes, std::string failure_text);
    virtual std::string failure_text(std::uint8_t option) const;

    const TelnetSender sender_;
    const TelnetOption own_option_;
    const std::string failure_text_;

private:
    Answer answer_for(TelnetCommand command) const;

    const AnswerTable table_;
    std::shared_ptr<orvane::log::Logger> log_;
};

// Options without a handler of their own: refuses what it is asked to do and declines what the
// server offers (a peer such as telnetd waits for that answer). The client speaks MXP, which
// has no option of its own, so a server's WILL MXP is accepted here, and it or the start of
// its sub-negotiation is recorded as agreed.
class DefaultIacHandler : public TableHandler {
public:
    DefaultIacHandler(TelnetSender sender, SharedNegotiation negotiation);

protected:
    boost::asio::awaitable<void> answer(TelnetCommand command, const std::optional<Bytes>& payload,
                                        std::uint8_t option) override;
    std::string failure_text(std::uint8_t option) const override;

private:
    const SharedNegotiation negotiation_;
};

class EchoHandler : public TableHandler {
public:
    EchoHandler(TelnetSender sender, SharedNegotiation negotiation);

    boost::asio::awaitable<void> handle(TelnetCommand command, std::optional<Bytes> payload,
                                        std::uint8_t option) override;

private:
    const SharedNegotiation negotiation_;
};

class TerminalTypeHandler : public TableHandler {
public:
    explicit TerminalTypeHandler(TelnetSender sender);

protected:
    boost::asio::awaitable<void> answer(TelnetCommand command, const std::optional<Bytes>& payload,
                                        std::uint8_t option) override;
};

class SuppressGoAheadHandler : public TableHandler {
public:
    explicit SuppressGoAheadHandler(TelnetSender sender);
};

class NawsHandler : public TableHandler {
public:
    NawsHandler(TelnetSender sender, NawsSize size, SharedNegotiation negotiation);

protected:
    boost::asio::awaitable<void> answer(TelnetCommand command, const std::optional<Bytes>& payload,
                                        std::uint8_t option) override;

private:
    const NawsSize size_;
    const SharedNegotiation negotiation_;
};

// One type for the options the client declines to perform.
class RefusingIacHandler : public TableHandler {
public:
    RefusingIacHandler(TelnetSender sender, TelnetOption option);
};

class RemoteFlowControlHandler : public TableHandler {
public:
    RemoteFlowControlHandler(TelnetSender sender, std::uint64_t tab_id);

protected:
    boost::asio::awaitable<void> answer(TelnetCommand command, const std::optional<Bytes>& payload,
                                        std::uint8_t option) override;

private:
    const std::uint64_t tab_id_;
};

class Compress2Handler : public TableHandler {
public:
    Compress2Handler(TelnetSender sender, CompressionFlag compression);

protected:
    boost::asio::awaitable<void> answer(TelnetCommand command, const std::optional<Bytes>& payload,
                                        std::uint8_t option) override;

private:
    const CompressionFlag compression_;
};

}  // namespace telnet
