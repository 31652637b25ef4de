#pragma once
// Answers the server's user-name and password prompts and notices the login-success line.
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "dov_azu_support/data_parsers/content_processor.hpp"
#include "dov_azu_support/regex.hpp"
#include "platform/result.hpp"
#include "telnet_client/telnet_sender.hpp"

namespace dov {

class LoginHelper : public ContentProcessor {
public:
    // Gathered prompt text beyond this is dropped from the front.
    static constexpr std::size_t kPromptBufferLimit = 4096;

    LoginHelper(std::string user_name, std::string_view user_name_prompt, std::optional<std::string> password,
                std::string_view password_prompt, std::string_view success_prompt, telnet::TelnetSender sender,
                std::uint64_t tab_id, std::shared_ptr<std::atomic<std::uint8_t>> timer_start_mode);

    void process(std::string_view chunk, std::vector<MarkedPacket>& packets) override;
    std::string_view name() const override { return "Login Helper"; }

    bool name_sent() const { return name_sent_->load(); }
    bool password_sent() const { return password_sent_->load(); }

private:
    void gather(const std::vector<MarkedPacket>& packets);
    void send_line(std::string text, std::shared_ptr<std::atomic<bool>> flag, const char* failure);
    void watch_success(const std::vector<MarkedPacket>& packets);

    std::string user_name_;
    std::string prompt_buffer;
    std::optional<std::string> password_;
    std::shared_ptr<std::atomic<bool>> name_sent_ = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<bool>> password_sent_ = std::make_shared<std::atomic<bool>>(false);
    telnet::TelnetSender sender_;
    std::shared_ptr<std::atomic<std::uint8_t>> timer_start_mode_;
    std::optional<Regex> user_name_regex, password_regex, success_regex;
    std::uint64_t tab_id_;
    bool password_started_ = false;
    bool done_ = false;
    bool success_seen = false;
};

}  // namespace dov
