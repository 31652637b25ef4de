#include "terminal/display_actions.hpp"

#include "platform/log.hpp"
#include "platform/overloaded.hpp"
#include "platform/runtime.hpp"

#include <FL/Fl.H>
#include <FL/Fl_Native_File_Chooser.H>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include <filesystem>
#include <mutex>
#include <shared_mutex>
#include <system_error>

namespace orvane {

namespace {

std::shared_ptr<log::Logger> logger() { return log::get("orvane::terminal"); }

telnet::TelnetSender current_sender(const dov::SharedCommandSender& slot) {
    std::shared_lock lock(slot->mutex);
    return slot->sender;
}

boost::asio::awaitable<void> send_task(telnet::TelnetSender sender, telnet::Bytes bytes, std::string failure_text) {
    const auto sent = co_await telnet::send_bytes(sender, std::move(bytes));
    if (!sent) SPDLOG_LOGGER_ERROR(logger(), "{}{}", failure_text, sent.error().message);
}

void send_link_command(const DisplayActionTarget& tab, const vistra::DisplayItem& item) {
    if (!item.action || !item.action->chosen_cmd) return;
    const std::string line = *item.action->chosen_cmd + "\r\n";
    send_from_ui(tab.telnet_sender, telnet::Bytes(line.begin(), line.end()), "发送数据失败：");
}

void save_image_as(const vistra::notice::ImageCommand& image) {
    Fl_Native_File_Chooser chooser(Fl_Native_File_Chooser::BROWSE_SAVE_FILE);
    if (image.image_src) {
        if (auto name = image_file_name(*image.image_src)) chooser.preset_file(name->c_str());
    }
    if (chooser.show() != 0 || !chooser.filename() || !*chooser.filename()) return;
    const std::string chosen = chooser.filename();
    logger()->debug("final_name: {}", chosen);
    if (!image.cache_file) {
        SPDLOG_LOGGER_WARN(logger(), "图片缓存文件路径为空！");
        return;
    }
    logger()->debug("cache_path: {}", image.cache_file->path);
    if (auto saved = save_cached_image(image.cache_file, chosen); !saved) {
        SPDLOG_LOGGER_ERROR(logger(), "另存图片失败：{}", saved.error().message);
        return;
    }
    logger()->debug("图片文件已经拷贝至 {}！", chosen);
}

void run_image_command(const DisplayActionTarget& tab, const vistra::notice::ImageCommand& image) {
    if (image.cmd == "copy_url") {
        if (image.image_src) Fl::copy(image.image_src->data(), static_cast<int>(image.image_src->size()), 1);
    } else if (image.cmd == "refresh") {
        if (image.image_src) {
            dov::redownload_image(*image.image_src, tab.tab_id, tab.image_target, image.id, image.target_w,
                                  image.target_h, tab.http_client, tab.image_sink);
        }
    } else if (image.cmd == "save_as") {
        save_image_as(image);
    }
}

}  // namespace

void send_from_ui(const dov::SharedCommandSender& telnet_sender, telnet::Bytes bytes, std::string failure_text) {
    // The UI thread never waits for room on the connection.
    boost::asio::co_spawn(runtime().executor(),
                          send_task(current_sender(telnet_sender), std::move(bytes), std::move(failure_text)),
                          boost::asio::detached);
}

void on_display_action(const DisplayActionTarget& tab, const vistra::DisplayNotice& notice) {
    std::visit(Overloaded{
                   [&](const vistra::notice::Item& activated) { send_link_command(tab, activated.item); },
                   [&](const vistra::notice::Resized& size) {
                       if (tab.report_size) tab.report_size(size, current_sender(tab.telnet_sender));
                   },
                   [&](const vistra::notice::ImageCommand& image) { run_image_command(tab, image); },
               },
               notice);
}

std::optional<std::string> image_file_name(const std::string& address) {
    const std::string name = std::filesystem::path(address).filename().string();
    if (name.empty()) return std::nullopt;
    return name;
}

Status save_cached_image(const std::optional<vistra::CacheFile>& cache_file, const std::string& chosen) {
    if (!cache_file) return fail("图片缓存文件路径为空！");
    std::error_code error;
    std::filesystem::copy_file(cache_file->path, chosen, std::filesystem::copy_options::overwrite_existing, error);
    if (error) return fail(error.message());
    return {};
}

}  // namespace orvane
