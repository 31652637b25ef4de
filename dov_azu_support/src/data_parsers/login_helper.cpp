#include "dov_azu_support/data_parsers/login_helper.hpp"

#include <boost/asio/awaitable.hpp>

#include "dov_azu_support/script_runner/control_message.hpp"
#include "platform/log.hpp"
#include "platform/runtime.hpp"

namespace dov {
namespace {

auto login_logger() { return orvane::log::get("dov_azu_support::data_parsers::content_processors"); }

bool has_non_space(std::string_view text) {
    return text.find_first_not_of(" \t\r\n\f\v") != std::string_view::npos;
}

// `anchored_prefix` holds the inline settings a prompt starting with "^" is compiled with.
std::optional<Regex> compile_prompt(std::string_view text, std::string_view anchored_prefix, const char* failure) {
    const std::string pattern = text.starts_with("^") ? std::string(anchored_prefix).append(text) : std::string(text);
    auto regex = Regex::compile(pattern, RegexEngine::Plain);
    if (!regex) {
        SPDLOG_LOGGER_ERROR(login_logger(), fmt::runtime(failure), regex.error().message);
        return std::nullopt;
    }
    return std::move(regex).value();
}

const std::string* data_text(const MarkedPacket& p) {
    auto* data = std::get_if<vistra::packet::Data>(&p.packet);
    return data ? &(*data->item).text : nullptr;
}

boost::asio::awaitable<void> send_task(telnet::TelnetSender sender, telnet::Bytes bytes,
                                       std::shared_ptr<std::atomic<bool>> flag, const char* failure) {
    auto sent = co_await telnet::send_bytes(sender, std::move(bytes));
    if (!sent) SPDLOG_LOGGER_ERROR(login_logger(), fmt::runtime(failure), sent.error().message);
    flag->store(true);
}

// "Start when the login went through" is the account's toggle_timers 2.
void start_timer_service(std::uint64_t tab_id) {
    auto channel = control_channel();
    if (!channel) return;
    auto sent = channel->send(control::ToggleTimerService{tab_id, true});
    if (!sent) SPDLOG_LOGGER_ERROR(login_logger(), "发送启动定时器服务的信号时出错: {}", sent.error().message);
}

}  // namespace

LoginHelper::LoginHelper(std::string user_name, std::string_view user_name_prompt,
                         std::optional<std::string> password, std::string_view password_prompt,
                         std::string_view success_prompt, telnet::TelnetSender sender, std::uint64_t tab_id,
                         std::shared_ptr<std::atomic<std::uint8_t>> timer_start_mode)
    : user_name_(std::move(user_name)),
      password_(std::move(password)),
      sender_(std::move(sender)),
      timer_start_mode_(std::move(timer_start_mode)),
      tab_id_(tab_id) {
    if (!success_prompt.empty())
        success_regex = compile_prompt(success_prompt, "(*ANYCRLF)(?m)",
                                       "创建登录成功提示信息的匹配模式时出错: {}");
    if (has_non_space(user_name_prompt))
        user_name_regex = compile_prompt(user_name_prompt, "(?m)", "用户名提示模式错误: {}");
    if (has_non_space(password_prompt))
        password_regex = compile_prompt(password_prompt, "(?m)", "密码提示模式错误：{}");
}

void LoginHelper::gather(const std::vector<MarkedPacket>& packets) {
    for (const auto& p : packets)
        if (const std::string* text = data_text(p)) prompt_buffer += *text;
    if (prompt_buffer.size() > kPromptBufferLimit) {
        std::size_t cut = prompt_buffer.size() - kPromptBufferLimit;
        while (cut < prompt_buffer.size() && (static_cast<unsigned char>(prompt_buffer[cut]) & 0xC0) == 0x80) ++cut;
        prompt_buffer.erase(0, cut);
    }
}

void LoginHelper::send_line(std::string text, std::shared_ptr<std::atomic<bool>> flag, const char* failure) {
    prompt_buffer.clear();
    text += "\r\n";
    orvane::runtime().spawn(send_task(sender_, telnet::Bytes(text.begin(), text.end()), std::move(flag), failure));
}

void LoginHelper::process(std::string_view, std::vector<MarkedPacket>& packets) {
    if (!done_) {
        bool name_sent = name_sent_->load();
        if (!name_sent && user_name_regex) {
            gather(packets);
            if (user_name_regex->find(prompt_buffer)) {
                send_line(user_name_, name_sent_, "自动输入登录用户名时出错: {}");
            }
        }
        // The password answers only a prompt standing on the current unterminated line, once,
        // and never after the login went through: a line someone else put into the stream
        // cannot draw it out.
        if (password_ && !password_started_ && !success_seen && name_sent && password_regex) {
            gather(packets);
            std::size_t line_end = prompt_buffer.find_last_of("\r\n");
            std::string_view line = std::string_view(prompt_buffer).substr(
                line_end == std::string::npos ? 0 : line_end + 1);
            if (!line.empty() && password_regex->find(line)) {
                password_started_ = true;
                send_line(*password_, password_sent_, "自动输入登录密码时出错: {}");
            }
        }
        if (name_sent_->load() && password_sent_->load()) {
            done_ = true;
            prompt_buffer.clear();
        }
    }
    watch_success(packets);
}

void LoginHelper::watch_success(const std::vector<MarkedPacket>& packets) {
    if (success_seen || !success_regex) return;
    for (auto it = packets.rbegin(); it != packets.rend(); ++it) {
        const std::string* text = data_text(*it);
        if (!text || !success_regex->find(*text)) continue;
        success_seen = true;
        if (timer_start_mode_ && timer_start_mode_->load() == 2) start_timer_service(tab_id_);
        return;
    }
}

}  // namespace dov
