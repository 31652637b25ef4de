#include "dov_azu_support/remote_types.hpp"

#include "dov_azu_support/db_support/record.hpp"
#include "dov_azu_support/script_runner/script_error.hpp"
#include "platform/overloaded.hpp"

#include <nlohmann/json.hpp>

#include <atomic>

namespace dov {
namespace {

constexpr std::uint32_t bold_bit = 1u << 8;
constexpr std::uint32_t underline_bit = 1u << 12;
constexpr std::uint32_t blink_bit = 1u << 16;
constexpr std::uint32_t line_break_bit = 1u << 20;
constexpr std::uint32_t gap_foreground = 9;
constexpr std::uint8_t max_colour_number = 15;
// A watcher's command is one flat object or pair; deeper nesting is refused unread.
constexpr int max_control_depth = 8;

std::atomic<bool> connected_flag{false};

// ---- debugging forms

std::string optional_text(const std::optional<std::uint32_t>& value) {
    return value ? "Some(" + std::to_string(*value) + ")" : "None";
}
std::string optional_text(const std::optional<std::uint16_t>& value) {
    return value ? "Some(" + std::to_string(*value) + ")" : "None";
}

template <class T, class Form>
std::string list_text(const std::vector<T>& items, Form form) {
    std::string out = "[";
    const char* separator = "";
    for (const auto& item : items) {
        out += separator;
        out += form(item);
        separator = ", ";
    }
    return out + "]";
}

std::string wrapped(std::string_view name, const std::string& inner) {
    return std::string(name) + "(" + inner + ")";
}

// ---- fragments

bool ends_with_crlf(std::string_view text) { return text.size() >= 2 && text.ends_with("\r\n"); }

std::string without_line_ends(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text)
        if (c != '\r' && c != '\n') out += c;
    return out;
}

HtmlData text_fragment(std::string_view text, std::uint32_t word) {
    if (ends_with_crlf(text)) word |= line_break_bit;
    return HtmlData{.t = without_line_ends(text), .d = word};
}

std::uint16_t image_size(std::int32_t value) {
    return static_cast<std::uint16_t>(value < 0 ? 0 : value);
}

HtmlData image_fragment(const vistra::DisplayItem& item) {
    return HtmlData{.a = item.image_src.value_or(std::string{}),
                    .w = image_size(item.image_w),
                    .h = image_size(item.image_h),
                    .tw = image_size(item.target_w),
                    .th = image_size(item.target_h)};
}

std::uint32_t style_word(const vistra::DisplayItem& item) {
    return item.ansi_fg + 16u * item.ansi_bg + (item.bold ? bold_bit : 0) +
           (item.underline ? underline_bit : 0) + (item.blink ? blink_bit : 0);
}

// Runs of two or more blanks become gap fragments the watcher's page can keep wide.
void add_piece(std::string_view piece, std::uint32_t word, std::vector<HtmlData>& out) {
    const std::uint32_t gap_word = (word & ~0xFu) | gap_foreground;
    std::size_t m = 0;
    std::size_t search = piece.find(' ');
    while (search != std::string_view::npos) {
        const std::size_t o = search;
        const std::size_t e = std::min(piece.find_first_not_of(' ', o), piece.size());
        if (e - o >= 2) {
            if (o > m) out.push_back(text_fragment(piece.substr(m, o - m), word));
            out.push_back(HtmlData{.t = std::string(e - o, '_'), .d = gap_word});
            m = e;
        }
        search = piece.find(' ', e);
    }
    if (m == piece.size()) return;
    const std::string_view rest = piece.substr(m);
    if (m > 0 && rest == "\r\n") {
        *out.back().d |= line_break_bit;
    } else {
        out.push_back(text_fragment(rest, word));
    }
}

void add_text_item(const vistra::DisplayItem& item, std::vector<HtmlData>& out) {
    const std::string_view text = item.text;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t crlf = text.find("\r\n", start);
        const std::size_t end = crlf == std::string_view::npos ? text.size() : crlf + 2;
        add_piece(text.substr(start, end - start), style_word(item), out);
        start = end;
    }
}

// ---- JSON

using OrderedJson = nlohmann::ordered_json;

std::string compact(const OrderedJson& json) {
    // Output is display text: a stray invalid byte becomes U+FFFD instead of failing the batch.
    return json.dump(-1, ' ', false, OrderedJson::error_handler_t::replace);
}

OrderedJson html_data_json(const HtmlData& data) {
    OrderedJson out = OrderedJson::object();
    if (data.t) out["t"] = *data.t;
    if (data.d) out["d"] = *data.d;
    if (data.a) out["a"] = *data.a;
    if (data.w) out["w"] = *data.w;
    if (data.h) out["h"] = *data.h;
    if (data.tw) out["tw"] = *data.tw;
    if (data.th) out["th"] = *data.th;
    return out;
}

OrderedJson tab_json(const RemoteTabData& tab) {
    OrderedJson out = OrderedJson::object();
    out["tid"] = tab.tid;
    out["p"] = tab.p;
    return out;
}

std::string describe(const nlohmann::json& json) {
    return std::string(json.type_name());
}

orvane::Result<std::string> string_field(const nlohmann::json& json, const char* name) {
    if (!json.is_string())
        return orvane::fail("invalid type: " + describe(json) + " for `" + name + "`, expected a string");
    return json.get<std::string>();
}

orvane::Result<RemoteControlData> control_from_fields(const nlohmann::json* tid, const nlohmann::json* c) {
    if (!tid) return orvane::fail("missing field `tid`");
    if (!c) return orvane::fail("missing field `c`");
    auto tid_text = string_field(*tid, "tid");
    if (!tid_text) return orvane::fail(tid_text.error());
    auto command = string_field(*c, "c");
    if (!command) return orvane::fail(command.error());
    return RemoteControlData{std::move(*tid_text), std::move(*command)};
}

}  // namespace

std::string tab_status_name(TabStatus status) {
    switch (status) {
        case TabStatus::Offline: return "Offline";
        case TabStatus::NoResp: return "NoResp";
        case TabStatus::Idle: return "Idle";
        case TabStatus::Danger: return "Danger";
        case TabStatus::Warning: return "Warning";
        case TabStatus::Success: return "Success";
        case TabStatus::Upgrade: return "Upgrade";
    }
    return "Offline";
}

std::string html_data_text(const HtmlData& data) {
    return "HtmlData { t: " + optional_form(data.t) + ", d: " + optional_text(data.d) +
           ", a: " + optional_form(data.a) + ", w: " + optional_text(data.w) +
           ", h: " + optional_text(data.h) + ", tw: " + optional_text(data.tw) +
           ", th: " + optional_text(data.th) + " }";
}

std::string visible_data_text(const VisibleData& data) {
    return "VisibleData { tid: " + quoted_text(data.tid) + ", d: " + list_text(data.d, html_data_text) +
           " }";
}

std::string status_text(const Status& status) {
    return "Status { tid: " + quoted_text(status.tid) + ", st: " + tab_status_name(status.st) + " }";
}

std::string remote_tab_data_text(const RemoteTabData& tab) {
    return "RemoteTabData { tid: " + quoted_text(tab.tid) + ", p: " + quoted_text(tab.p) + " }";
}

std::string remote_control_data_text(const RemoteControlData& control) {
    return "RemoteControlData { tid: " + quoted_text(control.tid) + ", c: " + quoted_text(control.c) +
           " }";
}

std::string remote_data_text(const RemoteData& data) {
    return std::visit(
        orvane::Overloaded{
            [](const remote::Visible& v) { return wrapped(v.name, visible_data_text(v.data)); },
            [](const remote::Status& s) { return wrapped(s.name, status_text(s.status)); },
            [](const remote::Tabs& t) { return wrapped(t.name, list_text(t.tabs, remote_tab_data_text)); },
            [](const remote::AddTab& t) { return wrapped(t.name, remote_tab_data_text(t.tab)); },
            [](const remote::DelTab& t) { return wrapped(t.name, remote_tab_data_text(t.tab)); },
        },
        data);
}

orvane::Result<RemoteData> items_to_html_data(std::span<const vistra::DisplayPacket> packets,
                                              std::uint64_t tab_id) {
    std::vector<HtmlData> fragments;
    for (const auto& packet : packets) {
        const auto* data = std::get_if<vistra::packet::Data>(&packet);
        if (!data) continue;
        const vistra::DisplayItem& item = *data->item;
        if (item.is_image || item.image) {
            fragments.push_back(image_fragment(item));
            continue;
        }
        // A line that starts with a line end closes the fragment before it, wherever that came from.
        if (item.text.starts_with("\r\n") && !fragments.empty() && fragments.back().d)
            *fragments.back().d |= line_break_bit;
        if (item.ansi_fg > max_colour_number || item.ansi_bg > max_colour_number)
            return orvane::fail("无效的参数");
        add_text_item(item, fragments);
    }
    return RemoteData{remote::Visible{VisibleData{std::to_string(tab_id), std::move(fragments)}}};
}

std::string visible_data_json(const VisibleData& data) {
    OrderedJson out = OrderedJson::object();
    out["tid"] = data.tid;
    OrderedJson& list = out["d"] = OrderedJson::array();
    for (const auto& fragment : data.d) list.push_back(html_data_json(fragment));
    return compact(out);
}

std::string status_json(const Status& status) {
    OrderedJson out = OrderedJson::object();
    out["tid"] = status.tid;
    out["st"] = tab_status_name(status.st);
    return compact(out);
}

std::string tabs_json(std::span<const RemoteTabData> tabs) {
    OrderedJson out = OrderedJson::array();
    for (const auto& tab : tabs) out.push_back(tab_json(tab));
    return compact(out);
}

std::string remote_tab_data_json(const RemoteTabData& tab) { return compact(tab_json(tab)); }

orvane::Result<RemoteControlData> read_remote_control_data(std::string_view json) {
    auto parsed = db::parse_json_strict(json, max_control_depth);
    if (!parsed) return orvane::fail(parsed.error());
    const nlohmann::json& value = *parsed;
    if (value.is_array()) {
        if (value.size() != 2)
            return orvane::fail("invalid length " + std::to_string(value.size()) + ", expected 2 elements");
        return control_from_fields(&value[0], &value[1]);
    }
    if (!value.is_object())
        return orvane::fail("invalid type: " + describe(value) + ", expected struct RemoteControlData");
    auto field = [&](const char* name) -> const nlohmann::json* {
        auto found = value.find(name);
        return found == value.end() ? nullptr : &*found;
    };
    return control_from_fields(field("tid"), field("c"));
}

bool watch_connected() { return connected_flag.load(); }

void set_watch_connected(bool connected) { connected_flag.store(connected); }

}  // namespace dov
