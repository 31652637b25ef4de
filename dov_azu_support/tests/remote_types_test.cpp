#include "dov_azu_support/remote_types.hpp"

#include <gtest/gtest.h>

namespace {

using namespace dov;

struct Look {
    std::uint8_t fg = 0, bg = 0;
    bool bold = false, underline = false, blink = false;
};

vistra::DisplayPacket text(std::string value, Look look = {}) {
    auto item = vistra::new_text_item(std::move(value));
    item.ansi_fg = look.fg;
    item.ansi_bg = look.bg;
    item.bold = look.bold;
    item.underline = look.underline;
    item.blink = look.blink;
    return vistra::data_packet(std::move(item));
}

vistra::DisplayPacket image(std::int32_t w, std::int32_t h, std::optional<std::string> src) {
    return vistra::data_packet(vistra::new_image_item(nullptr, w, h, 10, 20, std::move(src)));
}

// The fragment list as the watcher receives it.
std::string fragments_json(const std::vector<vistra::DisplayPacket>& packets) {
    auto converted = items_to_html_data(packets, 7);
    if (!converted) return "error: " + converted.error().message;
    const auto& visible = std::get<remote::Visible>(*converted).data;
    EXPECT_EQ(visible.tid, "7");
    const std::string json = visible_data_json(visible);
    const std::string prefix = R"({"tid":"7","d":)";
    EXPECT_TRUE(json.starts_with(prefix)) << json;
    return json.substr(prefix.size(), json.size() - prefix.size() - 1);
}

TEST(ItemsToHtmlData, PacksTextImagesGapsAndLineEnds) {
    const struct {
        const char* what;
        std::vector<vistra::DisplayPacket> packets;
        const char* fragments;
    } cases[] = {
        {"no item packets", {vistra::packet::EraseLine{2}, vistra::packet::PanelFlowEnd{}}, "[]"},
        {"line end", {text("abc\r\n")}, R"([{"t":"abc","d":1048576}])"},
        {"no line end", {text("abc")}, R"([{"t":"abc","d":0}])"},
        {"two lines", {text("a\r\nb\r\n")}, R"([{"t":"a","d":1048576},{"t":"b","d":1048576}])"},
        {"leading line end marks the fragment before",
         {text("abc"), text("\r\nxy")},
         R"([{"t":"abc","d":1048576},{"t":"","d":1048576},{"t":"xy","d":0}])"},
        {"only a line end", {text("ab"), text("\r\n")},
         R"([{"t":"ab","d":1048576},{"t":"","d":1048576}])"},
        {"two blanks make a gap", {text("a  b")},
         R"([{"t":"a","d":0},{"t":"__","d":9},{"t":"b","d":0}])"},
        {"one blank stays", {text("a b c")}, R"([{"t":"a b c","d":0}])"},
        {"leading gap", {text("   x")}, R"([{"t":"___","d":9},{"t":"x","d":0}])"},
        {"gap before the line end takes the break", {text("a  \r\n")},
         R"([{"t":"a","d":0},{"t":"__","d":1048585}])"},
        {"gaps across lines", {text("a  b  \r\nc d")},
         R"([{"t":"a","d":0},{"t":"__","d":9},{"t":"b","d":0},{"t":"__","d":1048585},{"t":"c d","d":0}])"},
        {"lone CR and LF dropped", {text("a\nb\rc")}, R"([{"t":"abc","d":0}])"},
        {"red bold line", {text("x\r\n", {.fg = 2, .bold = true})}, R"([{"t":"x","d":1048834}])"},
        {"colours and flags, gap keeps background",
         {text("a  ", {.fg = 15, .bg = 3, .underline = true, .blink = true})},
         R"([{"t":"a","d":69695},{"t":"__","d":69689}])"},
        {"image clamped, not marked by a following line end",
         {text("a"), image(-5, 70000, "p.png"), text("\r\nz")},
         R"([{"t":"a","d":0},{"a":"p.png","w":0,"h":4464,"tw":10,"th":20},{"t":"","d":1048576},{"t":"z","d":0}])"},
        {"image without a source", {image(3, 4, std::nullopt)},
         R"([{"a":"","w":3,"h":4,"tw":10,"th":20}])"},
        {"colour above 15", {text("ok"), text("x", {.fg = 16})}, "error: 无效的参数"},
        {"background above 15", {text("x", {.bg = 200})}, "error: 无效的参数"},
    };
    for (const auto& c : cases) EXPECT_EQ(fragments_json(c.packets), c.fragments) << c.what;
}

TEST(ItemsToHtmlData, TabIdInDecimal) {
    auto converted = items_to_html_data({}, 18446744073709551615ull);
    ASSERT_TRUE(converted);
    EXPECT_EQ(std::get<remote::Visible>(*converted).data.tid, "18446744073709551615");
}

TEST(RemoteJson, CompactWithFieldsInOrder) {
    const std::vector<RemoteTabData> tabs = {{"1", "甲"}, {"2", ""}};
    const struct {
        std::string json;
        const char* expected;
    } cases[] = {
        {visible_data_json({"5", {HtmlData{}, HtmlData{.t = "q\"\\\x01\n中", .d = 3}}}),
         R"({"tid":"5","d":[{},{"t":"q\"\\\u0001\n中","d":3}]})"},
        {status_json({"9", TabStatus::NoResp}), R"({"tid":"9","st":"NoResp"})"},
        {status_json({"9", TabStatus::Upgrade}), R"({"tid":"9","st":"Upgrade"})"},
        {tabs_json(tabs), R"([{"tid":"1","p":"甲"},{"tid":"2","p":""}])"},
        {tabs_json({}), "[]"},
        {remote_tab_data_json({"3", "a b"}), R"({"tid":"3","p":"a b"})"},
        // A stray byte must not fail the payload.
        {remote_tab_data_json({"3", "a\xff"}), "{\"tid\":\"3\",\"p\":\"a\xef\xbf\xbd\"}"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.json, c.expected);
}

TEST(RemoteDataText, VariantAroundTheRecord) {
    const struct {
        RemoteData data;
        const char* text;
    } cases[] = {
        {remote::Visible{{"1", {HtmlData{.t = "a", .d = 2}, HtmlData{.a = "", .w = 1, .h = 2, .tw = 3, .th = 4}}}},
         R"(Visible(VisibleData { tid: "1", d: [HtmlData { t: Some("a"), d: Some(2), a: None, w: None, h: None, tw: None, th: None }, HtmlData { t: None, d: None, a: Some(""), w: Some(1), h: Some(2), tw: Some(3), th: Some(4) }] }))"},
        {remote::Status{{"4", TabStatus::Idle}}, R"(Status(Status { tid: "4", st: Idle }))"},
        {remote::Tabs{}, "Tabs([])"},
        {remote::Tabs{{{"1", "x"}, {"2", "y"}}},
         R"(Tabs([RemoteTabData { tid: "1", p: "x" }, RemoteTabData { tid: "2", p: "y" }]))"},
        {remote::AddTab{{"1", "a\"b"}}, R"(AddTab(RemoteTabData { tid: "1", p: "a\"b" }))"},
        {remote::DelTab{{"1", ""}}, R"(DelTab(RemoteTabData { tid: "1", p: "" }))"},
    };
    for (const auto& c : cases) EXPECT_EQ(remote_data_text(c.data), c.text);
    EXPECT_EQ(remote_control_data_text({"1", "look"}), R"(RemoteControlData { tid: "1", c: "look" })");
}

TEST(ReadRemoteControlData, ObjectOrPairOfStrings) {
    const RemoteControlData look{"12", "look"};
    const struct {
        const char* json;
        std::optional<RemoteControlData> expected;
    } cases[] = {
        {R"({"tid":"12","c":"look"})", look},
        {R"({"c":"look","tid":"12"})", look},
        {" { \"tid\" : \"12\" ,\n \"x\" : [1, {\"y\": null}], \"c\" : \"look\" } ", look},
        {R"(["12","look"])", look},
        {R"({"tid":"abc","c":""})", RemoteControlData{"abc", ""}},  // the caller checks the id
        {R"({"tid":"12"})", std::nullopt},
        {R"({"c":"look"})", std::nullopt},
        {R"({"tid":"12","c":"look","tid":"13"})", std::nullopt},
        {R"({"tid":12,"c":"look"})", std::nullopt},
        {R"({"tid":"12","c":null})", std::nullopt},
        {R"(["12"])", std::nullopt},
        {R"(["12","look","x"])", std::nullopt},
        {R"("12")", std::nullopt},
        {R"({"tid":"12","c":"look"} x)", std::nullopt},
        {R"({"tid":"12","c":"lo)", std::nullopt},
        {R"({"tid":"12","c":"look","z":[[[[[[[[[[[[]]]]]]]]]]]]})", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        auto read = read_remote_control_data(c.json);
        if (c.expected) {
            ASSERT_TRUE(read) << c.json << ": " << read.error().message;
            EXPECT_EQ(*read, *c.expected) << c.json;
        } else {
            ASSERT_FALSE(read) << c.json;
            EXPECT_FALSE(read.error().message.empty()) << c.json;
        }
    }
}

}  // namespace
