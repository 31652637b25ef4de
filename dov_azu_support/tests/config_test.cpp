#include "dov_azu_support/config.hpp"

#include "dov_azu_support/settings_file.hpp"
#include "platform/log.hpp"

#include <gtest/gtest.h>
#include <spdlog/sinks/ringbuffer_sink.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "testkit/testkit.hpp"

namespace {

namespace fs = std::filesystem;
using dov::Config;
using dov::FontConfig;

void write_all(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

Config filled(Config config) {
    if (!config.scheme) config.scheme = "Gtk";
    if (!config.theme) config.theme = "GRAY_THEME";
    if (!config.font_config) config.font_config = dov::default_font_config();
    return config;
}

const Config kDefaults = filled(dov::default_config());

Config load_from(const fs::path& dir) {
    auto loaded = dov::load_config(dir);
    EXPECT_TRUE(loaded.ok());
    return loaded.ok() ? *loaded : Config{};
}

// The errors the loader logs while `load` runs.
template <class F>
std::vector<std::string> errors_logged(F load) {
    const auto logger = orvane::log::get("dov_azu_support::config");
    const auto caught = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(16);
    logger->sinks().push_back(caught);
    load();
    logger->sinks().pop_back();
    std::vector<std::string> errors;
    for (const auto& record : caught->last_raw())
        if (record.level >= spdlog::level::err) errors.emplace_back(record.payload.data(), record.payload.size());
    return errors;
}

TEST(ConfigFile, MissingFolderIsCreatedWithTheDefaultsWrittenOut) {
    testkit::TempDir tmp;
    const fs::path dir = tmp / "a" / "config";
    EXPECT_EQ(errors_logged([&] { EXPECT_EQ(load_from(dir), kDefaults); }), std::vector<std::string>{});
    EXPECT_EQ(kDefaults.theme, "GRAY_THEME");
    ASSERT_TRUE(fs::is_regular_file(dir / "config.yml"));
    auto written = dov::parse_config(testkit::file_text(dir / "config.yml"));
    ASSERT_TRUE(written.ok()) << written.error().message;
    EXPECT_EQ(*written, kDefaults);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
    // The next start reads it without a word.
    EXPECT_EQ(errors_logged([&] { EXPECT_EQ(load_from(dir), kDefaults); }), std::vector<std::string>{});
}

TEST(ConfigFile, EmptyFileMeansTheDefaultsWithoutAnError) {
    for (const char* text : {"", "\n\n", "# only a comment\n", "   "}) {
        SCOPED_TRACE(text);
        testkit::TempDir tmp;
        write_all(tmp / "config.yml", text);
        EXPECT_EQ(errors_logged([&] { EXPECT_EQ(load_from(tmp.path()), kDefaults); }), std::vector<std::string>{});
        EXPECT_EQ(testkit::file_text(tmp / "config.yml"), text);
    }
}

TEST(ConfigFile, ReadsWhatTheFileHolds) {
    FontConfig only_size;
    only_size.mp_font_size = -3;
    FontConfig only_clock;
    only_clock.clock_font_size = 30;
    only_clock.mp_font_name = "中文 字体";

    struct Case {
        const char* text;
        Config expected;
    };
    const Case cases[] = {
        {"scheme: Oxy\n", filled(Config{"Oxy", {}, {}})},
        {"font_config:\n  mp_font_size: -3\n", filled(Config{{}, {}, only_size})},
        {"scheme: Base\ntheme: ~\nfont_config: null\n", filled(Config{"Base", {}, {}})},
        {"scheme: ''\ntheme:\n", filled(Config{"", {}, {}})},
        {"extra: [1, 2]\nfont_config:\n  other: {a: 1}\n  clock_font_size: 30\n"
         "  mp_font_name: \"中文 字体\"\n",
         filled(Config{{}, {}, only_clock})},
        {"theme: DARK\nscheme: Plastic\n", filled(Config{"Plastic", "DARK", {}})},
    };
    for (const Case& c : cases) {
        testkit::TempDir tmp;
        write_all(tmp / "config.yml", c.text);
        EXPECT_EQ(load_from(tmp.path()), c.expected) << c.text;
    }
}

TEST(ConfigFile, BrokenFileGivesDefaultsAndStaysAsItIs) {
    struct Case {
        std::string text;
        const char* error;  // part of the reader's message
    };
    const Case cases[] = {
        {"scheme: Oxy\nscheme: Gleam\n", "duplicate field `scheme`"},
        {"font_config:\n  mp_font_size: big\n", "expected i32"},
        {"font_config:\n  mp_font_size: \"16\"\n", "expected i32"},
        {"font_config:\n  cmd_font_size: 2147483648\n", "expected i32"},
        {"font_config:\n  id: 1.5\n", "expected i64"},
        {"font_config:\n  id: +-5\n", "expected i64"},
        {"font_config: [1]\n", "expected struct FontConfig"},
        {"- scheme\n", "expected struct Config"},
        {"? [a]\n: 1\n", "expected field identifier"},
        {"scheme: [Oxy]\n", "expected a string"},
        {"scheme: Oxy\n---\nscheme: Gtk\n", "more than one document"},
        {"scheme: [Oxy\n", ""},
        {"scheme: a: b\n", ""},
        // Stray commas at the top level: the reader hands out endless empty documents.
        {",", ""},
        {"- 1\n,\n", ""},
        {"# c\n, a\n", ""},
        {"scheme: \xff\n", "not valid UTF-8"},
        {std::string("theme: GR\x02\0_\n", 14), "at byte 9"},
        {"theme: A\nfont_config:\n  mp_font_size: 20\n  mp_font_size: 21\n", "duplicate field `mp_font_size`"},
        {"font_config:\n  other: [[[[[[[1]]]]]]]\n", "nested deeper than 8 levels"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto parsed = dov::parse_config(c.text);
        ASSERT_FALSE(parsed.ok());
        EXPECT_NE(parsed.error().message.find(c.error), std::string::npos) << parsed.error().message;

        testkit::TempDir tmp;
        write_all(tmp / "config.yml", c.text);
        EXPECT_EQ(load_from(tmp.path()), kDefaults);
        EXPECT_EQ(testkit::file_text(tmp / "config.yml"), c.text);
    }
}

TEST(ConfigFile, FileLargerThanTheSettingsBoundGivesDefaultsUnread) {
    const std::string settings = "scheme: Oxy\n#";
    struct Case {
        std::uintmax_t size;
        Config expected;
        std::vector<std::string> errors;
    };
    const Case cases[] = {
        {dov::kYamlSettingsMaxBytes, filled(Config{"Oxy", {}, {}}), {}},
        {dov::kYamlSettingsMaxBytes + 1, kDefaults, {"打开配置文件时出错: config.yml is larger than 1048576 bytes"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        testkit::TempDir tmp;
        write_all(tmp / "config.yml", settings + std::string(c.size - settings.size(), 'x'));
        EXPECT_EQ(errors_logged([&] { EXPECT_EQ(load_from(tmp.path()), c.expected); }), c.errors);
    }
}

TEST(ConfigFile, SaveWritesEveryKeyInOrderWithNulls) {
    testkit::TempDir tmp;
    Config config = load_from(tmp.path());
    ASSERT_TRUE(dov::save_config(config, tmp.path()).ok());
    EXPECT_EQ(testkit::file_text(tmp / "config.yml"),
              "scheme: Gtk\n"
              "theme: GRAY_THEME\n"
              "font_config:\n"
              "  id: null\n"
              "  mp_font_name: null\n"
              "  mp_font_size: 16\n"
              "  cmd_font_name: null\n"
              "  cmd_font_size: 16\n"
              "  cmd_font_color: \"#000000\"\n"
              "  cmd_bg_color: \"#FFFFCD\"\n"
              "  app_font_name: null\n"
              "  clock_font_name: null\n"
              "  clock_font_size: 22\n"
              "  clock_font_color: \"#000080\"\n");
    EXPECT_EQ(load_from(tmp.path()), config);
}

TEST(ConfigFile, RoundTripKeepsAwkwardTexts) {
    const char* texts[] = {"", "null", "~", "16", "true", " lead", "a: b", "#F56C6C", "中文",
                           "line\nbreak", "cr\r", "cr\r\r", "tab\t", "trail ", "del\x7f", "c1\xc2\x80", "nul\x01", "\xef\xbf\xbf", "'quote\"", "- item", "[x]"};
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        testkit::TempDir tmp;
        FontConfig fonts;
        fonts.id = -9007199254740993;
        fonts.mp_font_name = text;
        fonts.app_font_name = std::string(text) + "x";
        fonts.clock_font_size = -1;
        const Config config{text, "T", fonts};
        ASSERT_TRUE(dov::save_config(config, tmp.path()).ok());
        EXPECT_EQ(load_from(tmp.path()), config);
    }
}

TEST(ConfigFile, SaveReplacesTheFileWholeAndLeavesNoTemporaryFile) {
    testkit::TempDir tmp;
    write_all(tmp / "config.yml", std::string(10000, '#'));
    Config config = kDefaults;
    config.scheme = "Oxy";
    ASSERT_TRUE(dov::save_config(config, tmp.path()).ok());
    EXPECT_EQ(load_from(tmp.path()), config);
    EXPECT_EQ(std::distance(fs::directory_iterator(tmp.path()), fs::directory_iterator()), 1);
}

TEST(ConfigFile, FailedSaveReportsAndKeepsWhatWasThere) {
    testkit::TempDir tmp;
    // The target is a folder: the rename fails and the folder stays as it was.
    fs::create_directory(tmp / "config.yml");
    write_all(tmp / "config.yml" / "keep", "x");
    auto saved = dov::save_config(kDefaults, tmp.path());
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error().message.rfind("保存配置信息失败: ", 0), 0u) << saved.error().message;
    EXPECT_EQ(testkit::file_text(tmp / "config.yml" / "keep"), "x");
    EXPECT_EQ(std::distance(fs::directory_iterator(tmp.path()), fs::directory_iterator()), 1);

    EXPECT_FALSE(dov::save_config(kDefaults, tmp / "missing").ok());
}

TEST(ConfigDeathTest, FolderThatCannotBeMadeEndsTheProcess) {
    // A forked child would lack the log's writer thread that the exit waits for.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const fs::path blocked = fs::path("/dev/null") / "config";
    EXPECT_FALSE(dov::load_config(blocked).ok());
    EXPECT_FALSE(dov::load_config("/dev/null").ok());
    EXPECT_EXIT(
        {
            dov::set_config_dir(blocked);
            dov::global_config();
        },
        testing::ExitedWithCode(dov::kConfigDirExitCode), "");
}

TEST(ConfigGlobal, StoreFontsAsGlobalCopiesTheWorkingFontsAndSaves) {
    testkit::TempDir tmp;
    dov::set_config_dir(tmp.path());
    write_all(tmp / "config.yml", "scheme: Oxy\ntheme: Kept\n");
    EXPECT_EQ(dov::global_config().snapshot().scheme, "Oxy");
    EXPECT_EQ(dov::global_font_config(), dov::default_font_config());

    dov::font_settings_config().write([](Config& working) {
        FontConfig fonts;
        fonts.mp_font_name = "Consolas";
        fonts.mp_font_size = 18;
        working.font_config = fonts;
    });
    ASSERT_TRUE(dov::store_fonts_as_global().ok());
    EXPECT_EQ(dov::global_font_config().mp_font_size, 18);
    const Config saved = load_from(tmp.path());
    EXPECT_EQ(saved.scheme, "Oxy");
    EXPECT_EQ(saved.theme, "Kept");
    EXPECT_EQ(saved.font_config, dov::global_font_config());
}

TEST(ConfigColours, HexTextsAndToolkitColours) {
    struct Case {
        std::optional<std::string> text;
        unsigned expected;
    };
    const unsigned fallback = 7;
    const Case cases[] = {
        {"#FFFFCD", 0xFFFFCD00u},
        {"#000080", 0x00008000u},
        {"#f56c6c", 0xF56C6C00u},
        {"#0A0B0Cextra", 0x0A0B0C00u},
        {"#FFFFC", fallback},
        {"#FFFFCG", fallback},
        {"FFFFCDD", fallback},
        {"#+1FFCD", fallback},
        {"", fallback},
        {std::nullopt, fallback},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(dov::color_from_hex_or(c.text, fallback), c.expected) << c.text.value_or("(none)");
    }
    EXPECT_EQ(dov::color_to_hex(0xFFFFCD), "#FFFFCD");
    EXPECT_EQ(dov::color_to_hex(0x000080), "#000080");
    EXPECT_EQ(dov::color_to_hex(0x000A0B), "#000A0B");
    EXPECT_EQ(dov::color_from_hex_or(dov::color_to_hex(0x12AB9F), fallback), 0x12AB9F00u);
}

TEST(ConfigFonts, EmptyOrAbsentNameGivesTheFallback) {
    EXPECT_EQ(dov::font_by_name_or(std::nullopt, 5), 5);
    EXPECT_EQ(dov::font_by_name_or(std::string(), 5), 5);
}

}  // namespace
