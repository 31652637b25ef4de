#pragma once
// The client's "config.yml": the look scheme, a theme name and the global fonts.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <utility>

#include "platform/result.hpp"

namespace dov {

// Every key may be absent; each consumer then uses its own fallback.
struct FontConfig {
    std::optional<std::int64_t> id;
    std::optional<std::string> mp_font_name;
    std::optional<std::int32_t> mp_font_size;
    std::optional<std::string> cmd_font_name;
    std::optional<std::int32_t> cmd_font_size;
    std::optional<std::string> cmd_font_color;
    std::optional<std::string> cmd_bg_color;
    std::optional<std::string> app_font_name;
    std::optional<std::string> clock_font_name;
    std::optional<std::int32_t> clock_font_size;
    std::optional<std::string> clock_font_color;

    bool operator==(const FontConfig&) const = default;
};

struct Config {
    std::optional<std::string> scheme;
    std::optional<std::string> theme;
    std::optional<FontConfig> font_config;

    bool operator==(const Config&) const = default;
};

FontConfig default_font_config();
// scheme "Gtk", no theme, the default fonts.
Config default_config();

// Parses the text of "config.yml" (exactly one YAML document); the error names the first fault.
orvane::Result<Config> parse_config(const std::string& text);
// The YAML text of a configuration: every key in order, absent ones as null.
std::string config_to_yaml(const Config& config);

// Loads "config.yml" from `config_dir`, creating the folder and an empty file when missing.
// Unreadable or unparsable files, and files past the settings files' bound, are logged and give
// the defaults (the file is left as it is); the only error is a folder that cannot be made, which
// the start-up turns into kConfigDirExitCode. A loaded value always has scheme, theme and font_config.
orvane::Result<Config> load_config(const std::filesystem::path& config_dir);

// The process ends with this code when the configuration folder cannot be made.
inline constexpr int kConfigDirExitCode = 1;

// Writes the whole configuration to "config.yml" in `config_dir` through a temporary file and a
// rename, so a crash never leaves a partial file. The error text is the one to alert the user
// with ("保存配置信息失败: " and the cause).
orvane::Status save_config(const Config& config, const std::filesystem::path& config_dir);

// A Config behind a read/write lock.
class SharedConfig {
public:
    explicit SharedConfig(Config initial) : value_(std::move(initial)) {}
    SharedConfig(const SharedConfig&) = delete;
    SharedConfig& operator=(const SharedConfig&) = delete;

    Config snapshot() const {
        std::shared_lock lock(mutex_);
        return value_;
    }
    template <class F>
    decltype(auto) read(F&& f) const {
        std::shared_lock lock(mutex_);
        return std::forward<F>(f)(std::as_const(value_));
    }
    template <class F>
    decltype(auto) write(F&& f) {
        std::unique_lock lock(mutex_);
        return std::forward<F>(f)(value_);
    }

private:
    mutable std::shared_mutex mutex_;
    Config value_;
};

// The folder global_config loads from and store_fonts_as_global saves to; set once at start-up
// before the first use of global_config (default "config").
void set_config_dir(std::filesystem::path dir);
std::filesystem::path config_dir();

// The configuration in force, loaded on first use; ends the process with kConfigDirExitCode
// when the configuration folder cannot be made.
SharedConfig& global_config();
// The font settings window's working copy, starting as the default Config. Where both locks are
// held, this one is taken first.
SharedConfig& font_settings_config();

// Copies the working copy's fonts into global_config and saves the file while both locks are
// held. The caller alerts the user with the error text after the locks are released.
orvane::Status store_fonts_as_global();

// The main panel's font and size for new tabs; UI thread only.
extern int default_panel_font;
extern int default_panel_size;

// How the windows read the font settings: the settings themselves, and a font or a colour they
// name, each with the caller's fallback.
inline namespace config_font_accessors {

// A copy of the global fonts, or the default fonts when there are none.
FontConfig global_font_config();
// The toolkit font of that name; `fallback` when the name is absent or empty, font 0 when the
// toolkit does not know it. UI thread (the toolkit lists its fonts on first use).
int font_by_name_or(const std::optional<std::string>& name, int fallback);
// The toolkit colour of "#RRGGBB" (either case, only the first seven characters looked at), or
// `fallback` when the text is absent or not of that form.
unsigned color_from_hex_or(const std::optional<std::string>& text, unsigned fallback);

}  // namespace config_font_accessors

// "#RRGGBB" in upper case of a 0xRRGGBB value.
std::string color_to_hex(std::uint32_t rgb);

}  // namespace dov
