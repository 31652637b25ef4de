#include "dov_azu_support/history_file.hpp"

#include "platform/date_time.hpp"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <fcntl.h>
#include <pcre2.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "file_util.hpp"
#include "platform/log.hpp"
#include "utf8_check.hpp"

namespace dov {
namespace {

constexpr const char* kLogTarget = "dov_azu_support";
constexpr int kMaxSiblingNumber = 255;

// The first free sibling "<name>0" .. "<name>255" of a path taken by a plain file.
std::optional<std::filesystem::path> free_sibling(const std::filesystem::path& taken) {
    for (int number = 0; number <= kMaxSiblingNumber; ++number) {
        std::filesystem::path candidate = taken;
        candidate += std::to_string(number);
        std::error_code error;
        if (!std::filesystem::exists(std::filesystem::symlink_status(candidate, error))) return candidate;
    }
    return std::nullopt;
}

std::optional<std::filesystem::path> create_base(std::filesystem::path folder) {
    if (const std::error_code error = ensure_directory(folder)) {
        orvane::log::get(kLogTarget)->error("创建历史数据目录时出错: {}", error.message());
        return std::nullopt;
    }
    return folder;
}

std::optional<std::filesystem::path> resolve_base(const std::optional<std::filesystem::path>& given) {
    if (!given) {
        std::error_code error;
        const std::filesystem::path here = std::filesystem::current_path(error);
        if (error) {
            orvane::log::get(kLogTarget)->error("获取当前目录失败！");
            return std::nullopt;
        }
        return create_base(here / "history");
    }
    std::filesystem::path folder = *given;
    if (!folder.has_filename() && folder.has_parent_path()) folder = folder.parent_path();
    std::error_code error;
    const auto status = std::filesystem::status(folder, error);
    if (!std::filesystem::exists(status)) return create_base(folder);
    if (std::filesystem::is_directory(status)) return folder;
    return free_sibling(folder);
}

std::string two_digits(int value) {
    char text[12];  // room for any int, though only 0-99 come here
    std::snprintf(text, sizeof text, "%02d", value);
    return text;
}

const pcre2_code* not_kept_pattern() {
    static pcre2_code* const code = [] {
        int error = 0;
        PCRE2_SIZE offset = 0;
        constexpr const char* pattern = R"([^\p{Alphabetic}\p{N}._])";
        return pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern), PCRE2_ZERO_TERMINATED,
                             PCRE2_UTF | PCRE2_UCP, &error, &offset, nullptr);
    }();
    return code;
}

// Each malformed byte becomes "_" so the text can go through the UTF-8 pattern.
void replace_malformed_bytes(std::string& text) {
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t length = utf8_sequence_length(std::string_view(text).substr(at));
        if (length == 0) {
            text[at] = '_';
            ++at;
        } else {
            at += length;
        }
    }
}

}  // namespace

BufferedFile::BufferedFile(int fd) : fd_(fd), buffer_(new char[kCapacity]) {}

BufferedFile::~BufferedFile() {
    (void)flush();
    ::close(fd_);
}

orvane::Status BufferedFile::write(std::string_view bytes) {
    if (bytes.size() > kCapacity - used_) {
        if (orvane::Status status = flush(); !status) return status;
    }
    if (bytes.size() >= kCapacity) return write_all(fd_, bytes);
    std::memcpy(buffer_.get() + used_, bytes.data(), bytes.size());
    used_ += bytes.size();
    return {};
}

orvane::Status BufferedFile::flush() {
    std::string_view pending(buffer_.get(), used_);
    orvane::Status status = write_all(fd_, pending);
    // Whatever did not reach the file moves to the front for the next attempt.
    std::memmove(buffer_.get(), pending.data(), pending.size());
    used_ = pending.size();
    return status;
}

std::string sanitize_file_name(std::string name) {
    replace_malformed_bytes(name);
    if (name.empty()) return name;
    std::string out(name.size(), '\0');
    PCRE2_SIZE out_length = out.size() + 1;
    out.resize(out_length);
    const int replaced = pcre2_substitute(
        not_kept_pattern(), reinterpret_cast<PCRE2_SPTR>(name.data()), name.size(), 0,
        PCRE2_SUBSTITUTE_GLOBAL, nullptr, nullptr, reinterpret_cast<PCRE2_SPTR>("_"), 1,
        reinterpret_cast<PCRE2_UCHAR*>(out.data()), &out_length);
    // The result is never longer than the input, so the buffer always suffices.
    if (replaced < 0) return name;
    out.resize(out_length);
    return out;
}

std::filesystem::path history_file_path(const std::filesystem::path& base, std::string_view label,
                                        std::string_view suffix, const std::tm& local) {
    const int year = local.tm_year + 1900;
    const int month = local.tm_mon + 1;
    std::string name = std::to_string(year) + two_digits(month) + two_digits(local.tm_mday) + "_" +
                       std::string(label) + "_" + two_digits(local.tm_hour) +
                       two_digits(local.tm_min) + std::string(suffix);
    return base / std::to_string(year) / std::to_string(month) / sanitize_file_name(std::move(name));
}

HistoryFile open_history_file_at(const std::optional<std::filesystem::path>& base,
                                 std::string_view label, std::string suffix, HistoryOpen mode,
                                 const std::tm& local) {
    const std::optional<std::filesystem::path> folder = resolve_base(base);
    if (!folder) return {};
    const auto log = orvane::log::get(kLogTarget);
    const std::filesystem::path file = history_file_path(*folder, label, suffix, local);
    // A month folder that cannot be made is reported; the open below then says why it failed.
    if (const std::error_code error = ensure_directory(file.parent_path())) {
        log->error("创建历史数据子目录时出错: {}", error.message());
    }
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (mode == HistoryOpen::Append ? O_APPEND : O_TRUNC);
    const int fd = ::open(file.c_str(), flags, 0666);
    if (fd < 0) {
        log->error("创建历史数据文件时出错！{}", errno_text());
        return {};
    }
    HistoryFile opened;
    opened.writer = std::make_unique<BufferedFile>(fd);
    if (is_valid_utf8(file.native())) opened.path = file.string();
    return opened;
}

HistoryFile open_history_file(const std::optional<std::filesystem::path>& base, std::string_view label,
                              std::string suffix, HistoryOpen mode) {
    return open_history_file_at(base, label, std::move(suffix), mode, orvane::local_tm(std::time(nullptr)));
}

}  // namespace dov
