#include "dov_azu_support/config.hpp"

#include <FL/Enumerations.H>
#include <FL/Fl.H>
#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>
#include <span>
#include <string_view>
#include <variant>

#include "dov_azu_support/settings_file.hpp"
#include "file_util.hpp"
#include "platform/log.hpp"
#include "utf8_check.hpp"

namespace dov {
namespace {

constexpr const char* kLogTarget = "dov_azu_support::config";
constexpr const char* kFileName = "config.yml";

using TextField = std::optional<std::string> FontConfig::*;
using I32Field = std::optional<std::int32_t> FontConfig::*;
using I64Field = std::optional<std::int64_t> FontConfig::*;

struct FontKey {
    std::string_view name;
    std::variant<TextField, I32Field, I64Field> field;
};

// The keys of font_config in file order.
const std::array<FontKey, 11> kFontKeys{{
    {"id", &FontConfig::id},
    {"mp_font_name", &FontConfig::mp_font_name},
    {"mp_font_size", &FontConfig::mp_font_size},
    {"cmd_font_name", &FontConfig::cmd_font_name},
    {"cmd_font_size", &FontConfig::cmd_font_size},
    {"cmd_font_color", &FontConfig::cmd_font_color},
    {"cmd_bg_color", &FontConfig::cmd_bg_color},
    {"app_font_name", &FontConfig::app_font_name},
    {"clock_font_name", &FontConfig::clock_font_name},
    {"clock_font_size", &FontConfig::clock_font_size},
    {"clock_font_color", &FontConfig::clock_font_color},
}};

const std::array<std::string_view, 3> kConfigKeys{"scheme", "theme", "font_config"};

// --- reading -------------------------------------------------------------------------------

std::string position(const YAML::Node& node) {
    const YAML::Mark mark = node.Mark();
    if (mark.is_null()) return {};
    return " at line " + std::to_string(mark.line + 1) + " column " + std::to_string(mark.column + 1);
}

std::string describe(const YAML::Node& node) {
    switch (node.Type()) {
    case YAML::NodeType::Scalar: return "string \"" + node.Scalar() + "\"";
    case YAML::NodeType::Sequence: return "sequence";
    case YAML::NodeType::Map: return "map";
    default: return "null";
    }
}

orvane::Unexpected<orvane::GeneralError> wrong_type(const YAML::Node& node, std::string_view expected) {
    return orvane::fail("invalid type: " + describe(node) + ", expected " + std::string(expected) +
                        position(node));
}

orvane::Result<std::optional<std::string>> read_text(const YAML::Node& node) {
    if (node.IsNull()) return std::optional<std::string>{};
    if (!node.IsScalar()) return wrong_type(node, "a string");
    return std::optional<std::string>{node.Scalar()};
}

bool is_plain_or_int_tagged(const YAML::Node& node) {
    return node.Tag() == "?" || node.Tag() == "tag:yaml.org,2002:int";
}

template <class Int>
orvane::Result<std::optional<Int>> read_integer(const YAML::Node& node, std::string_view type_name) {
    if (node.IsNull()) return std::optional<Int>{};
    if (!node.IsScalar() || !is_plain_or_int_tagged(node)) return wrong_type(node, type_name);
    std::string_view text = node.Scalar();
    if (text.size() > 1 && text.front() == '+' && text[1] != '-') text.remove_prefix(1);
    Int value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error == std::errc::result_out_of_range) {
        return orvane::fail("invalid value: integer `" + node.Scalar() + "`, expected " +
                            std::string(type_name) + position(node));
    }
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) {
        return wrong_type(node, type_name);
    }
    return std::optional<Int>{value};
}

// Hands each known key of a mapping to `field`, skipping unknown keys; a known key given twice
// is an error, as is a key that is not a scalar.
template <class Field>
orvane::Status walk_mapping(const YAML::Node& map, std::span<const std::string_view> known,
                            Field&& field) {
    std::set<std::string> seen;
    for (const auto& entry : map) {
        const YAML::Node& key = entry.first;
        if (!key.IsScalar()) {
            if (key.IsNull()) continue;
            return wrong_type(key, "field identifier");
        }
        const std::string& name = key.Scalar();
        if (std::find(known.begin(), known.end(), name) == known.end()) continue;
        if (!seen.insert(name).second) {
            return orvane::fail("duplicate field `" + name + "`" + position(key));
        }
        if (orvane::Status status = field(name, entry.second); !status) return status;
    }
    return {};
}

template <class T>
orvane::Status assign(orvane::Result<std::optional<T>> read, std::optional<T>& target) {
    if (!read) return orvane::fail(std::move(read).error());
    target = std::move(read).value();
    return {};
}

orvane::Status read_font_key(const FontKey& key, const YAML::Node& value, FontConfig& fonts) {
    return std::visit(
        [&](auto member) -> orvane::Status {
            using Member = decltype(member);
            if constexpr (std::is_same_v<Member, TextField>) {
                return assign(read_text(value), fonts.*member);
            } else if constexpr (std::is_same_v<Member, I32Field>) {
                return assign(read_integer<std::int32_t>(value, "i32"), fonts.*member);
            } else {
                return assign(read_integer<std::int64_t>(value, "i64"), fonts.*member);
            }
        },
        key.field);
}

orvane::Result<std::optional<FontConfig>> read_font_config(const YAML::Node& node) {
    if (node.IsNull()) return std::optional<FontConfig>{};
    if (!node.IsMap()) return wrong_type(node, "struct FontConfig");
    static const std::array<std::string_view, kFontKeys.size()> names = [] {
        std::array<std::string_view, kFontKeys.size()> out{};
        for (std::size_t i = 0; i < kFontKeys.size(); ++i) out[i] = kFontKeys[i].name;
        return out;
    }();
    FontConfig fonts;
    orvane::Status status = walk_mapping(node, names, [&](const std::string& name, const YAML::Node& value) {
        const auto key = std::find_if(kFontKeys.begin(), kFontKeys.end(),
                                      [&](const FontKey& k) { return k.name == name; });
        return read_font_key(*key, value, fonts);
    });
    if (!status) return orvane::fail(std::move(status).error());
    return std::optional<FontConfig>{std::move(fonts)};
}

orvane::Result<Config> read_config(const YAML::Node& node) {
    if (!node.IsMap()) return wrong_type(node, "struct Config");
    Config config;
    orvane::Status status = walk_mapping(node, kConfigKeys, [&](const std::string& name, const YAML::Node& value) {
        if (name == "scheme") return assign(read_text(value), config.scheme);
        if (name == "theme") return assign(read_text(value), config.theme);
        return assign(read_font_config(value), config.font_config);
    });
    if (!status) return orvane::fail(std::move(status).error());
    return config;
}

// Position of the first raw control character other than tab, line feed and carriage return
// (YAML allows none; the reader garbles a NUL), npos when none. Our writer escapes them.
std::size_t first_control(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b < 0x20 && b != '\t' && b != '\n' && b != '\r') return i;
    }
    return std::string_view::npos;
}

void fill_absent(Config& config) {
    if (!config.scheme) config.scheme = "Gtk";
    if (!config.theme) config.theme = "GRAY_THEME";
    if (!config.font_config) config.font_config = default_font_config();
}

orvane::Result<std::string> read_file(const std::filesystem::path& path) {
    orvane::Result<std::string> bytes = read_settings_file(path, kYamlSettingsMaxBytes);
    if (bytes && !is_valid_utf8(*bytes)) return orvane::fail("stream did not contain valid UTF-8");
    return bytes;
}

// --- writing -------------------------------------------------------------------------------

// The writer leaves a carriage return or a trailing tab plain, and the reader then trims them.
bool has_control(std::string_view text) {
    return std::any_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
}

void emit_value(YAML::Emitter& out, const std::string& text) {
    if (has_control(text)) out << YAML::DoubleQuoted;
    out << text;
}
template <class Int>
void emit_value(YAML::Emitter& out, Int number) {
    out << number;
}

template <class T>
void emit(YAML::Emitter& out, const std::optional<T>& value) {
    if (value) {
        emit_value(out, *value);
    } else {
        out << YAML::Null;
    }
}

void emit_font_config(YAML::Emitter& out, const FontConfig& fonts) {
    out << YAML::BeginMap;
    for (const FontKey& key : kFontKeys) {
        out << YAML::Key << std::string(key.name) << YAML::Value;
        std::visit([&](auto member) { emit(out, fonts.*member); }, key.field);
    }
    out << YAML::EndMap;
}

// --- process-wide state --------------------------------------------------------------------

std::mutex config_dir_mutex;
std::filesystem::path config_dir_value = "config";

Config load_or_exit() {
    orvane::Result<Config> loaded = load_config(config_dir());
    if (!loaded) {
        orvane::log::flush();
        std::exit(kConfigDirExitCode);
    }
    return std::move(loaded).value();
}

}  // namespace

FontConfig default_font_config() {
    FontConfig fonts;
    fonts.mp_font_size = 16;
    fonts.cmd_font_size = 16;
    fonts.cmd_font_color = "#000000";
    fonts.cmd_bg_color = "#FFFFCD";
    fonts.clock_font_size = 22;
    fonts.clock_font_color = "#000080";
    return fonts;
}

Config default_config() {
    Config config;
    config.scheme = "Gtk";
    config.font_config = default_font_config();
    return config;
}

orvane::Result<Config> parse_config(const std::string& text) {
    if (!is_valid_utf8(text)) return orvane::fail("the text is not valid UTF-8");
    if (const std::size_t at = first_control(text); at != std::string_view::npos) {
        return orvane::fail("a control character YAML does not allow at byte " + std::to_string(at));
    }
    const orvane::Result<int> documents = count_yaml_documents(text, kYamlSettingsMaxDepth);
    if (!documents) return orvane::fail(documents.error());
    // An empty file, or one of only comments, leaves every key to its default.
    if (*documents == 0) return default_config();
    if (*documents > 1) return orvane::fail("the file holds more than one document");
    YAML::Node document;
    try {
        document = YAML::Load(text);
    } catch (const YAML::Exception& error) {
        return orvane::fail(error.what());
    }
    return read_config(document);
}

std::string config_to_yaml(const Config& config) {
    YAML::Emitter out;
    out.SetNullFormat(YAML::LowerNull);
    out << YAML::BeginMap;
    out << YAML::Key << "scheme" << YAML::Value;
    emit(out, config.scheme);
    out << YAML::Key << "theme" << YAML::Value;
    emit(out, config.theme);
    out << YAML::Key << "font_config" << YAML::Value;
    if (config.font_config) {
        emit_font_config(out, *config.font_config);
    } else {
        out << YAML::Null;
    }
    out << YAML::EndMap;
    return std::string(out.c_str()) + "\n";
}

orvane::Result<Config> load_config(const std::filesystem::path& config_dir) {
    const auto log = orvane::log::get(kLogTarget);
    if (const std::error_code error = ensure_directory(config_dir)) {
        std::string text = "创建配置文件目录 \"" + config_dir.string() + "\" 出错！" + error.message();
        log->error(text);
        return orvane::fail(std::move(text));
    }
    Config config = default_config();
    const std::filesystem::path file = config_dir / kFileName;
    std::error_code error;
    if (!std::filesystem::exists(file, error)) {
        // The first start writes the defaults, for the player to see what can be set; a failure
        // is logged by the save and the defaults hold all the same.
        fill_absent(config);
        (void)save_config(config, config_dir);
    } else if (orvane::Result<std::string> text = read_file(file); !text) {
        log->error("打开配置文件时出错: {}", text.error().message);
    } else if (orvane::Result<Config> parsed = parse_config(*text); !parsed) {
        log->error("解析配置文件内容时出错: {}", parsed.error().message);
    } else {
        config = std::move(parsed).value();
    }
    fill_absent(config);
    return config;
}

orvane::Status save_config(const Config& config, const std::filesystem::path& config_dir) {
    orvane::Status status = write_file_atomically(config_dir / kFileName, config_to_yaml(config));
    if (!status) {
        std::string text = "保存配置信息失败: " + status.error().message;
        orvane::log::get(kLogTarget)->error(text);
        return orvane::fail(std::move(text));
    }
    return {};
}

void set_config_dir(std::filesystem::path dir) {
    std::lock_guard lock(config_dir_mutex);
    config_dir_value = std::move(dir);
}

std::filesystem::path config_dir() {
    std::lock_guard lock(config_dir_mutex);
    return config_dir_value;
}

SharedConfig& global_config() {
    static SharedConfig shared(load_or_exit());
    return shared;
}

SharedConfig& font_settings_config() {
    static SharedConfig shared(default_config());
    return shared;
}

orvane::Status store_fonts_as_global() {
    const std::filesystem::path dir = config_dir();
    return font_settings_config().read([&](const Config& working) {
        return global_config().write([&](Config& global) {
            global.font_config = working.font_config;
            return save_config(global, dir);
        });
    });
}

int default_panel_font = 0;
int default_panel_size = 16;

inline namespace config_font_accessors {

FontConfig global_font_config() {
    return global_config().read(
        [](const Config& config) { return config.font_config.value_or(default_font_config()); });
}

int font_by_name_or(const std::optional<std::string>& name, int fallback) {
    if (!name || name->empty()) return fallback;
    const int count = Fl::set_fonts(nullptr);
    for (int font = 0; font < count; ++font) {
        if (*name == Fl::get_font_name(font)) return font;
    }
    return 0;
}

unsigned color_from_hex_or(const std::optional<std::string>& text, unsigned fallback) {
    if (!text || text->size() < 7 || (*text)[0] != '#') return fallback;
    std::array<unsigned, 3> parts{};
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const char* first = text->data() + 1 + 2 * i;
        const auto [end, error] = std::from_chars(first, first + 2, parts[i], 16);
        if (error != std::errc() || end != first + 2) return fallback;
    }
    return fl_rgb_color(static_cast<uchar>(parts[0]), static_cast<uchar>(parts[1]),
                        static_cast<uchar>(parts[2]));
}

}  // namespace config_font_accessors

std::string color_to_hex(std::uint32_t rgb) {
    char text[8];
    std::snprintf(text, sizeof text, "#%02X%02X%02X", (rgb >> 16) & 0xFFu, (rgb >> 8) & 0xFFu,
                  rgb & 0xFFu);
    return text;
}

}  // namespace dov
