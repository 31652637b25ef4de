#include "dov_azu_support/data_parsers/mxp_processor.hpp"

#include <boost/asio/awaitable.hpp>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <ostream>
#include <ranges>
#include <set>
#include <sstream>

#include "dov_azu_support/regex.hpp"
#include "platform/log.hpp"
#include "platform/record_id.hpp"
#include "platform/runtime.hpp"

namespace dov {
namespace {

using vistra::DisplayItem;
using vistra::DisplayPacket;
using vistra::packet::Data;

auto mxp_logger() { return orvane::log::get("dov_azu_support::data_parsers::mxp_processor"); }

std::size_t named(const Regex& regex, std::string_view name) { return *regex.group_index(name); }
bool has(const RegexMatch& m, std::size_t group) { return group < m.groups.size() && m.groups[group].has_value(); }
std::string_view text_of(const RegexMatch& m, std::string_view subject, std::size_t group) {
    return m.group(subject, group).value_or(std::string_view{});
}
RegexSpan span(const RegexMatch& m, std::size_t group) { return *m.groups.at(group); }

std::vector<RegexMatch> find_all(const Regex& regex, std::string_view subject) {
    std::vector<RegexMatch> out;
    std::size_t start = 0;
    while (start <= subject.size()) {
        auto m = regex.find(subject, start);
        if (!m) break;
        const RegexSpan whole = m->whole();
        start = whole.end > whole.begin ? whole.end : whole.end + 1;
        out.push_back(std::move(*m));
    }
    return out;
}

// The placeholder's round trip to the UI thread never waits longer than this.

struct Patterns {
    Regex escape_and_tag, support, lock_mode, attr, partial_open, partial_close, mode_sequence;
    std::size_t line_mode = 0, mxp_escape_seq = 0, open_tag = 0, open_tag_name = 0, open_tag_attrs = 0, single_tag = 0,
        single_tag_name = 0, single_tag_attrs = 0, partial_tag = 0, close_tag = 0, close_tag_name = 0;
    std::size_t lock = 0, normal_attr1 = 0, normal_attr2 = 0, simple_attr1 = 0, simple_attr2 = 0;
};

Regex fixed(std::string_view pattern) {
    return std::move(Regex::compile(pattern, RegexEngine::Extended)).value();
}

const Patterns& patterns() {
    static const Patterns p = [] {
        Patterns p{
            // The mode sequence may stand before each tag or only at the start of its line; the
            // repeats are possessive, so a long line full of "<" costs one pass.
            fixed(R"((?<mxp_escape_seq>\e\[(?<line_mode>[012]{1,2})z)?((?<open_tag><(?<open_tag_name>[^ <>/]++)((?<open_tag_attrs>[^<>]*+))?>)|(?<single_tag><(?<single_tag_name>\w++)(?<single_tag_attrs>[^<>]*?)/>)|(?<partial_tag><(?<partial_tag_name>[^ <>/]++)[^<>\r\n]{0,512}+$))|(?<close_tag>(?:\e\[\d{1,2}z)?</(?<close_tag_name>[^ <>]+)>))"),
            fixed(R"((\e\[[012]z(?i:<SUPPORT>)))"),
            fixed(R"(\e\[(?<lock_mode>[34567])z)"),
            fixed(R"((?<normal_attr1>\s+\w+=".*?")|(?<normal_attr2>\s+\w+=[\w\-\.]+)|(?<simple_attr1>\s+"[^"]+")|(?<simple_attr2>\s+\S+))"),
            fixed(R"(\e\[[0-1]z(?<partial_open_tag><(?:[A-Za-z!][^<>\r\n]{0,512})?)?$)"),
            fixed(R"((?:\e\[\d{1,2}z)?(?<partial_close_tag><(?:/(?:[A-Za-z][\w\-]{0,31})?)?)$)"),
            fixed(R"(\e\[[\x20-\x3f]*z)"),
        };
        const Regex& t = p.escape_and_tag;
        p.line_mode = named(t, "line_mode");
        p.mxp_escape_seq = named(t, "mxp_escape_seq");
        p.open_tag = named(t, "open_tag");
        p.open_tag_name = named(t, "open_tag_name");
        p.open_tag_attrs = named(t, "open_tag_attrs");
        p.single_tag = named(t, "single_tag");
        p.single_tag_name = named(t, "single_tag_name");
        p.single_tag_attrs = named(t, "single_tag_attrs");
        p.partial_tag = named(t, "partial_tag");
        p.close_tag = named(t, "close_tag");
        p.close_tag_name = named(t, "close_tag_name");
        p.lock = named(p.lock_mode, "lock_mode");
        p.normal_attr1 = named(p.attr, "normal_attr1");
        p.normal_attr2 = named(p.attr, "normal_attr2");
        p.simple_attr1 = named(p.attr, "simple_attr1");
        p.simple_attr2 = named(p.attr, "simple_attr2");
        return p;
    }();
    return p;
}

std::string upper(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::toupper(c); });
    return out;
}

bool iequals(std::string_view a, std::string_view b) { return upper(a) == upper(b); }

std::string_view trim(std::string_view s, std::string_view chars) {
    std::size_t from = s.find_first_not_of(chars);
    if (from == std::string_view::npos) return {};
    return s.substr(from, s.find_last_not_of(chars) - from + 1);
}
constexpr std::string_view kSpace = " \t\r\n\f\v";

DisplayItem* item_at(PacketList& list, std::size_t row) {
    if (row >= list.size()) return nullptr;
    auto* data = std::get_if<Data>(&list[row]);
    return data ? &*data->item : nullptr;
}

bool char_boundary(std::string_view text, std::size_t at) {
    return at <= text.size() && (at == text.size() || (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80);
}

bool before_or_at(PosOffset a, PosOffset b) {
    return a.row_idx < b.row_idx || (a.row_idx == b.row_idx && a.byte_idx <= b.byte_idx);
}

// The tag's text really lies at its recorded place: rows are items, offsets fall on character
// boundaries, the tag opens with ESC or "<" and closes with ">".
bool tag_in_place(PacketList& list, const MxpTag& tag) {
    const DisplayItem* from = item_at(list, tag.pos.from.row_idx);
    const DisplayItem* to = item_at(list, tag.pos.to.row_idx);
    if (!from || !to || !before_or_at(tag.pos.from, tag.pos.to)) return false;
    std::size_t f = tag.pos.from.byte_idx, t = tag.pos.to.byte_idx;
    if (f >= from->text.size() || !char_boundary(from->text, f) || t == 0 || !char_boundary(to->text, t)) return false;
    return (from->text[f] == '\x1b' || from->text[f] == '<') && to->text[t - 1] == '>';
}

// A full copy of an item, boxed for a packet of its own.
vistra::ItemBox clone_display_item(const DisplayItem& item) { return vistra::box_item(item); }

// The text after `at` of a copy of the item, as a packet; none when nothing is left. Only that
// text is copied: the item may still hold the rest of a long read.
std::optional<DisplayPacket> rest_after(PacketList& list, PosOffset at) {
    DisplayItem* item = item_at(list, at.row_idx);
    if (!item || at.byte_idx >= item->text.size()) return std::nullopt;
    std::string text = std::move(item->text);
    item->text.clear();
    vistra::ItemBox copy = clone_display_item(*item);
    copy->text.assign(text, at.byte_idx);
    item->text = std::move(text);
    return Data{std::move(copy)};
}

// Keeps the first row + 1 packets and cuts the last one's text at `at`.
void cut_at(PacketList& list, PosOffset at) {
    if (list.size() > at.row_idx + 1) list.erase(list.begin() + static_cast<std::ptrdiff_t>(at.row_idx + 1), list.end());
    DisplayItem* last = item_at(list, list.size() - 1);
    if (!last || last->text.size() < at.byte_idx) return;
    last->text.resize(at.byte_idx);
    if (last->text.empty()) list.pop_back();
}

bool same_look(const DisplayItem& a, const DisplayItem& b) {
    return !a.is_image && !b.is_image && !a.action && !b.action && a.fg_color == b.fg_color &&
           a.bg_color == b.bg_color && a.font == b.font && a.size == b.size && a.custom_font == b.custom_font &&
           a.custom_color == b.custom_color && a.underline == b.underline && a.bold == b.bold && a.blink == b.blink &&
           a.strike == b.strike && a.clickable == b.clickable && a.disabled == b.disabled && a.ansi_fg == b.ansi_fg &&
           a.ansi_bg == b.ansi_bg && a.relative_size == b.relative_size;
}

bool shows_nothing(const DisplayItem& item) {
    std::string text = item.text;
    strip_escapes(text);
    return text.empty() && !item.is_image;
}

// A tag's content in as few items as its looks allow: where the reads cut it makes no items of
// its own, and no link is left with nothing to click.
void join_same_look(PacketList& content) {
    PacketList joined;
    for (DisplayPacket& packet : content) {
        auto* data = std::get_if<Data>(&packet);
        DisplayItem* last = joined.empty() ? nullptr : item_at(joined, joined.size() - 1);
        if (data && last && same_look(*last, *data->item)) {
            last->text += data->item->text;
            continue;
        }
        joined.push_back(std::move(packet));
    }
    const auto blank = [](const DisplayPacket& packet) {
        const auto* data = std::get_if<Data>(&packet);
        return data && shows_nothing(*data->item);
    };
    if (std::any_of(joined.begin(), joined.end(), [&](const DisplayPacket& p) { return !blank(p); }))
        std::erase_if(joined, blank);
    content = std::move(joined);
}

void move_range(PacketList& from, std::size_t first, std::size_t end, PacketList& to) {
    for (std::size_t i = first; i < end && i < from.size(); ++i) to.push_back(std::move(from[i]));
}

std::uint32_t read_u32(std::string_view text, std::uint32_t fallback) {
    std::uint32_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size() ? value : fallback;
}

// The grey pictures placeholders show, one per size in use: placeholders of a size share
// theirs, and all of them together hold at most kMostGreyPixels bytes, so a server's sizes
// cannot fill the memory. Past that a placeholder is its size without a picture.
class GreyPictures {
public:
    static constexpr std::uint64_t kMostGreyPixels = std::uint64_t{64} << 20;
    static constexpr std::uint8_t kGrey = 192;

    vistra::SharedImage of_size(std::int32_t w, std::int32_t h) {
        if (w <= 0 || h <= 0) return nullptr;
        const Size size{w, h};
        const std::uint64_t pixels = std::uint64_t(w) * std::uint64_t(h);
        std::lock_guard lock(mutex_);
        if (auto it = by_size_.find(size); it != by_size_.end())
            if (auto shared = it->second.lock()) return shared;
        if (in_use_ + pixels > kMostGreyPixels) return nullptr;
        in_use_ += pixels;
        auto* picture = new vistra::RgbImage{std::vector<std::uint8_t>(pixels, kGrey), w, h, 1};
        vistra::SharedImage shared(picture, [this, size, pixels](const vistra::RgbImage* gone) {
            delete gone;
            released(size, pixels);
        });
        by_size_[size] = shared;
        return shared;
    }

private:
    using Size = std::pair<std::int32_t, std::int32_t>;

    void released(Size size, std::uint64_t pixels) {
        std::lock_guard lock(mutex_);
        in_use_ -= pixels;
        // A picture of the same size made meanwhile keeps its place.
        if (auto it = by_size_.find(size); it != by_size_.end() && it->second.expired()) by_size_.erase(it);
    }

    std::mutex mutex_;
    std::map<Size, std::weak_ptr<const vistra::RgbImage>> by_size_;
    std::uint64_t in_use_ = 0;
};

// Never destroyed: the last placeholder may outlive every static.
GreyPictures& grey_pictures() {
    static GreyPictures* pictures = new GreyPictures;
    return *pictures;
}

boost::asio::awaitable<void> supports_reply_task(telnet::TelnetSender sender) {
    static constexpr std::string_view reply = "\x1b[1z<SUPPORTS +image>\r\n";
    (void)co_await telnet::send_bytes(sender, telnet::Bytes(reply.begin(), reply.end()));
}

std::optional<std::uint8_t> open_line_mode(std::string_view text) {
    if (text == "1") return 1;
    if (text == "10") return 8;
    if (text == "11") return 9;
    if (text == "12") return 10;
    return std::nullopt;
}

// The line mode in force along a text read left to right: the digits of the last line-mode
// sequence (ESC [ n z, n one or two of 0, 1 and 2), empty outside one. A line mode lasts to the
// end of its line, and every tag on that line is read as if the sequence stood before it.
class LineModeWalk {
public:
    LineModeWalk(std::string_view text, std::string mode) : text_(text), mode_(std::move(mode)) {}

    // The mode just before `end`; each call looks no further back than the one before it.
    const std::string& at(std::size_t end) {
        end = std::min(end, text_.size());
        while (cursor_ < end) {
            const std::size_t next = text_.find_first_of("\n\x1b", cursor_);
            if (next == std::string_view::npos || next >= end) {
                cursor_ = end;
                break;
            }
            cursor_ = next + 1;
            if (text_[next] == '\n') {
                mode_.clear();
                continue;
            }
            const std::size_t z = text_.find_first_not_of("012", next + 2);
            if (next + 1 >= text_.size() || text_[next + 1] != '[' || z == std::string_view::npos || text_[z] != 'z' ||
                z - next - 2 < 1 || z - next - 2 > 2)
                continue;
            if (z >= end) {  // the sequence goes on past `end`: it is read with the text after it
                cursor_ = next;
                break;
            }
            mode_ = text_.substr(next + 2, z - next - 2);
            cursor_ = z + 1;
        }
        return mode_;
    }

private:
    std::string_view text_;
    std::string mode_;
    std::size_t cursor_ = 0;
};

bool secure(std::string_view line_mode) { return open_line_mode(line_mode).has_value(); }

// A long text is taken in slices of about this many bytes, each ending after a ">": the tags of
// a slice are cut out among the slice's own items, so a read of many tags costs in proportion to
// its length instead of its tags times its items.
constexpr std::size_t kSliceBytes = 512;

void slice_long_texts(std::vector<MarkedPacket>& packets) {
    const auto long_text = [](const MarkedPacket& marked) {
        const auto* data = std::get_if<Data>(&marked.packet);
        return data && !data->item->is_image && data->item->text.size() > kSliceBytes;
    };
    if (std::none_of(packets.begin(), packets.end(), long_text)) return;
    std::vector<MarkedPacket> sliced;
    for (MarkedPacket& marked : packets) {
        if (!long_text(marked)) {
            sliced.push_back(std::move(marked));
            continue;
        }
        DisplayItem& item = *std::get<Data>(marked.packet).item;
        const std::string text = std::move(item.text);
        item.text.clear();
        for (std::size_t from = 0; from < text.size();) {
            const std::size_t close = text.find('>', from + kSliceBytes);
            const std::size_t end = close == std::string::npos ? text.size() : close + 1;
            vistra::ItemBox slice = vistra::box_item(item);
            slice->text.assign(text, from, end - from);
            sliced.push_back({Data{std::move(slice)}, marked.chat_mark});
            from = end;
        }
    }
    packets = std::move(sliced);
}

// Whether an open tag of `stack` (in order of appearance) has no close tag after it yet.
bool open_tag_waits(const std::vector<MxpTag>& stack) {
    int unclosed = 0;
    for (const MxpTag& tag : stack) {
        if (tag.tag_status == MxpTagStatus::Open) ++unclosed;
        else if (tag.tag_status == MxpTagStatus::Close && unclosed > 0) --unclosed;
    }
    return unclosed > 0;
}

}  // namespace

std::ostream& operator<<(std::ostream& out, const MxpTag& tag) {
    static constexpr const char* statuses[] = {"Open", "Close", "Single"};
    out << "MxpTag { tag_name: \"" << tag.tag_name << "\", attrs: ";
    if (!tag.attrs) {
        out << "None";
    } else {
        out << "Some([";
        for (std::size_t i = 0; i < tag.attrs->size(); ++i) {
            if (i) out << ", ";
            if (auto* s = std::get_if<std::string>(&(*tag.attrs)[i]))
                out << "Simple(\"" << *s << "\")";
            else {
                auto& kv = std::get<MxpTagKvAttr>((*tag.attrs)[i]);
                out << "KeyValue(MxpTagKvAttr { key: \"" << kv.key << "\", value: \"" << kv.value << "\" })";
            }
        }
        out << "])";
    }
    out << ", tag_status: " << statuses[static_cast<int>(tag.tag_status)] << ", pos: MxpTagPos { from: PosOffset { row_idx: "
        << tag.pos.from.row_idx << ", byte_idx: " << tag.pos.from.byte_idx << " }, to: PosOffset { row_idx: "
        << tag.pos.to.row_idx << ", byte_idx: " << tag.pos.to.byte_idx << " } }, line_mode: " << int(tag.line_mode)
        << " }";
    return out;
}

void strip_escapes(std::string& text) {
    if (text.find('\x1b') == std::string::npos) return;
    const std::vector<RegexMatch> found = find_all(patterns().mode_sequence, text);
    // Back to front, so the positions of the matches still to erase stay valid.
    for (auto m = found.rbegin(); m != found.rend(); ++m) text.erase(m->whole().begin, m->whole().end - m->whole().begin);
    std::erase(text, '\x1b');
}

void parse_tag_attrs(MxpTag& tag, std::string_view attr_text) {
    const Patterns& p = patterns();
    auto matches = find_all(p.attr, attr_text);
    if (matches.empty()) return;
    std::vector<MxpTagAttr> attrs;
    for (const auto& m : matches) {
        std::string_view whole = text_of(m, attr_text, 0);
        if (has(m, p.normal_attr1) || has(m, p.normal_attr2)) {
            // Only the first "=" separates: values such as URLs with queries keep theirs.
            std::string_view kv = trim(whole, kSpace);
            std::size_t eq = kv.find('=');
            std::string_view value = kv.substr(eq + 1);
            if (has(m, p.normal_attr1)) value = trim(value, "\" \r\n");
            attrs.emplace_back(MxpTagKvAttr{std::string(kv.substr(0, eq)), std::string(value)});
        } else if (has(m, p.simple_attr1)) {
            attrs.emplace_back(std::string(trim(whole, "\" \r\n")));
        } else {
            attrs.emplace_back(std::string(trim(whole, kSpace)));
        }
    }
    tag.attrs = std::move(attrs);
}

PlaceholderImage make_placeholder_image(const MxpTag& tag) {
    std::string file_name, url;
    std::uint32_t w = 16, h = 16;
    if (tag.attrs)
        for (const auto& attr : *tag.attrs) {
            auto* kv = std::get_if<MxpTagKvAttr>(&attr);
            if (!kv) continue;
            std::string key = upper(kv->key);
            if (key == "FNAME") file_name = kv->value;
            else if (key == "URL") url = kv->value;
            else if (key == "W") w = read_u32(kv->value, 16);
            else if (key == "H") h = read_u32(kv->value, 16);
        }
    const auto width = static_cast<std::int32_t>(std::min(w, kMaxPlaceholderSide));
    const auto height = static_cast<std::int32_t>(std::min(h, kMaxPlaceholderSide));
    std::string source = url.ends_with("/") ? url + file_name : url + "/" + file_name;
    return {std::move(source), grey_pictures().of_size(width, height), width, height};
}

DisplayItem placeholder_item(const MxpTag& tag) {
    PlaceholderImage p = make_placeholder_image(tag);
    DisplayItem item = vistra::set_item_text(
        vistra::new_image_item(std::move(p.image), p.width, p.height, p.width, p.height, p.source), "loading...");
    // Dark on the grey, whatever the view's text colour: the caption is read on the picture.
    item.fg_color = vistra::black_index;
    item.custom_color = true;
    return item;
}

MxpProcessor::MxpProcessor(telnet::TelnetSender sender, ReadOnlyFlag agreed)
    : sender_(std::move(sender)), agreed_(std::move(agreed)) {
    patterns();
}

void MxpProcessor::add_tag_handler(std::shared_ptr<MxpTagHandler> handler) {
    std::lock_guard lock(handlers_mutex_);
    for (const auto& name : handler->tag_names()) handlers_[name] = handler;
    post_processors_.clear();
    std::set<MxpTagHandler*> seen;
    for (auto& [name, known] : handlers_)
        if (known->has_post_process() && seen.insert(known.get()).second) post_processors_.push_back(known);
}

std::vector<std::shared_ptr<MxpTagHandler>> MxpProcessor::post_processors() {
    std::lock_guard lock(handlers_mutex_);
    return post_processors_;
}

void MxpProcessor::clear_pending() {
    pending_text_.reset();
    partial_pending_ = false;
    partial_close_pending_ = false;
}

namespace {

// Only a mode sequence, which keeps its ESC through the ANSI processor, can open a <SUPPORT>
// query.
bool may_ask_support(const std::vector<MarkedPacket>& packets) {
    return std::any_of(packets.begin(), packets.end(), [](const MarkedPacket& marked) {
        const auto* data = std::get_if<Data>(&marked.packet);
        return data && data->item->text.find('\x1b') != std::string::npos;
    });
}

}  // namespace

void MxpProcessor::process(std::string_view, std::vector<MarkedPacket>& packets) {
    const Patterns& p = patterns();
    if (!mxp_enabled_ && agreed_ && agreed_->load()) mxp_enabled_ = true;
    // Before MXP is on nothing is held and no tag is looked for: the packets go on in place.
    if (!mxp_enabled_ && working_.empty() && !may_ask_support(packets)) {
        pass_on(packets);
        return;
    }
    slice_long_texts(packets);
    for (auto& marked : packets) {
        std::size_t row = working_.size();
        auto* data = std::get_if<Data>(&marked.packet);
        if (data && marked.chat_mark != 0) chat_marks_[data->item->id] = marked.chat_mark;
        if (!data) {
            working_.push_back(std::move(marked.packet));
            continue;
        }
        std::string& text = (*data->item).text;
        if (!support_answered_ && text.find('\x1b') != std::string::npos) {
            if (auto m = p.support.find(text)) {
                const bool enables = !mxp_enabled_;
                mxp_enabled_ = support_answered_ = true;
                text.erase(m->whole().begin, m->whole().end - m->whole().begin);
                orvane::runtime().spawn(supports_reply_task(sender_));
                if (enables) {
                    working_.push_back(std::move(marked.packet));
                    continue;
                }
            }
        }
        if (!mxp_enabled_) {
            working_.push_back(std::move(marked.packet));
            continue;
        }
        if (auto m = p.lock_mode.find(text)) {
            std::string_view lock = text_of(*m, text, p.lock);
            mode_ = lock == "3" ? default_mode_ : static_cast<std::uint8_t>(lock[0] - '0');
            text.erase(m->whole().begin, m->whole().end - m->whole().begin);
        }
        std::string line_mode_after_item = LineModeWalk(text, line_mode_).at(text.size());
        if (mode_ != 7) {
            line_mode_ = std::move(line_mode_after_item);
            working_.push_back(std::move(marked.packet));
            continue;
        }
        std::string scanned;
        std::size_t prefix = 0;
        if (partial_pending_) {
            if (!pending_text_) {
                SPDLOG_LOGGER_ERROR(mxp_logger(), "不完整标签处理逻辑异常！");
            } else {
                prefix = pending_text_->size();
                *pending_text_ += text;
                scanned = *pending_text_;
            }
        } else {
            scanned = text;
        }
        working_.push_back(std::move(marked.packet));
        if (scan_tags(scanned, row, prefix)) handle_tag_stack();
        line_mode_ = std::move(line_mode_after_item);
        if (cut_off_tag_too_long()) {
            SPDLOG_LOGGER_WARN(mxp_logger(), "不完整标签过长，按原文显示");
            clear_pending();
        }
    }
    packets.clear();
    if (!partial_pending_ && !holds_open_tag()) {
        hand_on(packets);
        return;
    }
    // Text before a tag still coming waits with it, as a prompt would, but no more of it than
    // the limit: a flood whose reads keep ending inside tags would hold all of them.
    if (text_before_waiting() > kPendingLimit) hand_on_before_waiting(first_waiting_tag(), packets);
}

void MxpProcessor::release_held(std::vector<MarkedPacket>& packets) {
    process({}, packets);
    clear_pending();
    hand_on(packets);
}

namespace {

// Whether a line break stands at `from` or after it in the list.
bool breaks_after(const PacketList& list, PosOffset from) {
    for (std::size_t row = from.row_idx; row < list.size(); ++row) {
        const auto* data = std::get_if<Data>(&list[row]);
        if (!data) continue;
        const std::string& text = data->item->text;
        if (text.find('\n', row == from.row_idx ? std::min(from.byte_idx, text.size()) : 0) != std::string::npos)
            return true;
    }
    return false;
}

// The bytes of the list's text from `from` to its end.
std::size_t text_bytes_from(const PacketList& list, PosOffset from) {
    std::size_t bytes = 0;
    for (std::size_t row = from.row_idx; row < list.size(); ++row)
        if (const auto* data = std::get_if<Data>(&list[row])) {
            const std::size_t size = data->item->text.size();
            bytes += size - (row == from.row_idx ? std::min(from.byte_idx, size) : 0);
        }
    return bytes;
}

bool shows_something(const DisplayPacket& packet, std::size_t text_end) {
    const auto* data = std::get_if<Data>(&packet);
    if (!data) return true;
    const DisplayItem& item = *data->item;
    if (item.is_image || item.action) return true;
    std::string text = item.text.substr(0, text_end);
    strip_escapes(text);
    return !text.empty();
}

}  // namespace

HeldText MxpProcessor::held_text() const {
    if (working_.empty()) return HeldText::nothing;
    const auto at = first_waiting_place();
    if (!at || shows_before(*at)) return HeldText::text;
    return first_waiting_tag() < tag_stack_.size() ? HeldText::tag_content : HeldText::markup;
}

void MxpProcessor::release_waited(std::vector<MarkedPacket>& packets) {
    process({}, packets);
    switch (held_text()) {
    case HeldText::text:
        hand_on_before_waiting(first_waiting_tag(), packets);
        break;
    case HeldText::tag_content:
        // The close came too late for a link: the content shows without its tags.
        hand_on_before_waiting(tag_stack_.size(), packets);
        break;
    case HeldText::markup:
    case HeldText::nothing:
        break;
    }
}

// The first tag on the stack that waits for its close: an open tag whose line goes on, and every
// tag after it.
std::size_t MxpProcessor::first_waiting_tag() const {
    if (!holds_open_tag()) return tag_stack_.size();
    for (std::size_t i = 0; i < tag_stack_.size(); ++i)
        if (tag_stack_[i].tag_status == MxpTagStatus::Open && !breaks_after(working_, tag_stack_[i].pos.to)) return i;
    return tag_stack_.size();
}

// Where the cut-off tag begins in the working list.
std::optional<PosOffset> MxpProcessor::cut_off_tag_start() const {
    if (!partial_pending_) return std::nullopt;
    std::string joined;
    std::vector<std::pair<std::size_t, std::size_t>> starts;  // where each row's text starts in it, the row
    for (std::size_t row = std::min(pending_row_, working_.size()); row < working_.size(); ++row)
        if (const auto* data = std::get_if<Data>(&working_[row])) {
            starts.emplace_back(joined.size(), row);
            joined += data->item->text;
        }
    if (starts.empty()) return std::nullopt;
    const Patterns& p = patterns();
    std::size_t begin = joined.size();
    for (const Regex* cut : {&p.partial_open, &p.partial_close})
        if (auto m = cut->find(joined)) begin = std::min(begin, m->whole().begin);
    if (begin == joined.size()) {
        // A cut-off tag of another shape: from its mode sequence, or all that is held.
        const std::size_t escape = joined.rfind('\x1b');
        begin = escape == std::string::npos ? 0 : escape;
    }
    const auto row = std::prev(std::upper_bound(starts.begin(), starts.end(), begin,
                                                [](std::size_t at, const auto& start) { return at < start.first; }));
    return PosOffset{row->second, begin - row->first};
}

std::optional<PosOffset> MxpProcessor::first_waiting_place() const {
    std::optional<PosOffset> at = cut_off_tag_start();
    const std::size_t first = first_waiting_tag();
    if (first < tag_stack_.size() && (!at || before_or_at(tag_stack_[first].pos.from, *at)))
        at = tag_stack_[first].pos.from;
    return at;
}

bool MxpProcessor::shows_before(PosOffset at) const {
    for (std::size_t row = 0; row < at.row_idx && row < working_.size(); ++row)
        if (shows_something(working_[row], std::string::npos)) return true;
    return at.byte_idx > 0 && at.row_idx < working_.size() && shows_something(working_[at.row_idx], at.byte_idx);
}

// The tags before `kept_tags_from` wait for nothing more and lose their markup; what stands
// before the first place still waiting goes on.
void MxpProcessor::hand_on_before_waiting(std::size_t kept_tags_from, std::vector<MarkedPacket>& out) {
    drop_tags(kept_tags_from);
    const std::optional<PosOffset> at = first_waiting_place();
    if (!at) {
        clear_pending();
        hand_on(out);
        return;
    }
    const PosOffset cut = *at;
    // The held-back text starts at its row's start: rows before the cut leave it.
    if (pending_text_ && pending_row_ < cut.row_idx) {
        std::size_t gone = 0;
        for (std::size_t row = pending_row_; row < cut.row_idx; ++row)
            if (const auto* data = std::get_if<Data>(&working_[row])) gone += data->item->text.size();
        pending_text_->erase(0, std::min(gone, pending_text_->size()));
        pending_row_ = cut.row_idx;
    }
    PacketList before;
    move_range(working_, 0, cut.row_idx, before);
    DisplayItem* rest = item_at(working_, cut.row_idx);
    if (rest && cut.byte_idx > 0) {
        vistra::ItemBox head = clone_display_item(*rest);
        head->text.resize(cut.byte_idx);
        before.push_back(Data{std::move(head)});
    }
    moved_after(cut, 0, -static_cast<std::ptrdiff_t>(cut.row_idx));
    if (rest) rest->text.erase(0, cut.byte_idx);
    working_.erase(working_.begin(), working_.begin() + static_cast<std::ptrdiff_t>(cut.row_idx));
    hand_on_list(before, out);
}

bool MxpProcessor::holds_open_tag() const {
    // The newest open tag: an older one whose line has ended (a <VERSION> query, say) waits for
    // nothing, but must not let the newest go before its close.
    const auto open = std::find_if(tag_stack_.rbegin(), tag_stack_.rend(),
                                   [](const MxpTag& tag) { return tag.tag_status == MxpTagStatus::Open; });
    if (open == tag_stack_.rend()) return false;
    // Markup of a line ends with it; a close tag later than that is not waited for.
    if (breaks_after(working_, open->pos.to)) return false;
    // Only the tag and what follows it count: text before it is not held for it.
    return text_bytes_from(working_, open->pos.from) <= kPendingLimit;
}

std::size_t MxpProcessor::text_before_waiting() const {
    const std::optional<PosOffset> at = first_waiting_place();
    return at ? text_bytes_from(working_, {}) - text_bytes_from(working_, *at) : 0;
}

bool MxpProcessor::cut_off_tag_too_long() const {
    const std::optional<PosOffset> start = cut_off_tag_start();
    return start && text_bytes_from(working_, *start) > kPendingLimit;
}

// Cuts the tag's own text out of its item: markup the client cannot use is not shown.
void MxpProcessor::drop_tag_text(const MxpTag& tag) {
    if (!tag_in_place(working_, tag)) return;
    const PosOffset from = tag.pos.from, to = tag.pos.to;
    if (from.row_idx == to.row_idx) {
        item_at(working_, from.row_idx)->text.erase(from.byte_idx, to.byte_idx - from.byte_idx);
        moved_after(to, from.byte_idx, 0);
        return;
    }
    // A tag cut between reads spans items: its head ends one, its rest starts the last.
    item_at(working_, from.row_idx)->text.resize(from.byte_idx);
    for (std::size_t row = from.row_idx + 1; row < to.row_idx; ++row)
        if (DisplayItem* item = item_at(working_, row)) item->text.clear();
    item_at(working_, to.row_idx)->text.erase(0, to.byte_idx);
    moved_after(to, 0, 0);
}

// The working list changed up to `edge`: in its row the bytes from `erased_from` to it are gone,
// and the rows after it keep their distance from the list's end. The tags still waiting there,
// and a cut-off tag's held text, follow.
void MxpProcessor::moved_after(PosOffset edge, std::size_t erased_from, std::ptrdiff_t growth) {
    const std::size_t erased = edge.byte_idx - std::min(erased_from, edge.byte_idx);
    const auto follow = [&](PosOffset& at) {
        if (!before_or_at(edge, at)) return;
        if (at.row_idx == edge.row_idx) at.byte_idx -= erased;
        at.row_idx = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(at.row_idx) + growth);
    };
    for (auto* stack : {&tag_stack_, &side_stack_, &waiting_closes_})
        for (MxpTag& tag : *stack) {
            follow(tag.pos.from);
            follow(tag.pos.to);
        }
    if (!pending_text_ || pending_row_ < edge.row_idx) return;
    if (pending_row_ == edge.row_idx && pending_text_->size() >= edge.byte_idx)
        pending_text_->erase(std::min(erased_from, edge.byte_idx), erased);
    pending_row_ = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(pending_row_) + growth);
}

bool MxpProcessor::scan_tags(const std::string& text, std::size_t row, std::size_t prefix_len) {
    const Patterns& p = patterns();
    bool found = false;
    bool held = false;
    // Where a match begins: in the held-back item when it starts in the prefix.
    auto place = [&](std::size_t at) {
        return at < prefix_len ? PosOffset{pending_row_, at} : PosOffset{row, at - prefix_len};
    };
    // A cut-off tag is held while it is still one: the held text goes on as text otherwise.
    const auto hold_from = [&](std::size_t begin) {
        partial_pending_ = true;
        held = true;
        if (begin >= prefix_len) {
            pending_text_ = text.substr(prefix_len);
            pending_row_ = row;
        } else {
            pending_text_ = text;
        }
    };
    LineModeWalk line_mode(text, line_mode_);
    for (const auto& m : find_all(p.escape_and_tag, text)) {
        // Tags wholly inside the held-back text were taken when it was first scanned.
        if (m.whole().end <= prefix_len) continue;
        const bool opening = has(m, p.open_tag) || has(m, p.single_tag) || has(m, p.partial_tag);
        if (!partial_close_pending_ && opening) {
            const std::string mode = has(m, p.line_mode) ? std::string(text_of(m, text, p.line_mode))
                                                         : line_mode.at(m.whole().begin);
            auto opened_line_mode = open_line_mode(mode);
            if (!mode.empty() && !opened_line_mode && mode != "2")
                SPDLOG_LOGGER_WARN(mxp_logger(), "暂未支持单行开放模式！");
            if (opened_line_mode) {
                if (has(m, p.partial_tag)) {
                    hold_from(span(m, p.partial_tag).begin);
                    continue;
                }
                bool open = has(m, p.open_tag) && has(m, p.open_tag_name);
                bool single = has(m, p.single_tag) && has(m, p.single_tag_name);
                if (open || single) {
                    MxpTag tag;
                    // Tag names are case-insensitive: handlers see them upper-cased.
                    tag.tag_name = upper(open ? trim(text_of(m, text, p.open_tag_name), kSpace)
                                              : text_of(m, text, p.single_tag_name));
                    tag.tag_status = open ? MxpTagStatus::Open : MxpTagStatus::Single;
                    tag.line_mode = *opened_line_mode;
                    std::size_t attrs_group = open ? p.open_tag_attrs : p.single_tag_attrs;
                    if (has(m, attrs_group)) parse_tag_attrs(tag, text_of(m, text, attrs_group));
                    tag.pos.from = place(m.whole().begin);
                    tag.pos.to = {row, span(m, open ? p.open_tag : p.single_tag).end - prefix_len};
                    if (pending_text_) clear_pending();
                    found = found || single;
                    if (open) {
                        if (tag.tag_name == "EXPIRE" || tag.tag_name == "IMAGE") {
                            tag.tag_status = MxpTagStatus::Single;
                            found = true;
                        }
                        tag_stack_.push_back(std::move(tag));
                    }
                    continue;
                }
            }
        }
        // Outside a secure line "</b>" is text, unless an open tag waits for it (a line break
        // inside the open tag's attributes does not end its line).
        if (has(m, p.close_tag) && has(m, p.close_tag_name) &&
            (open_tag_waits(tag_stack_) || secure(line_mode.at(m.whole().end)))) {
            MxpTag tag;
            tag.tag_name = upper(trim(text_of(m, text, p.close_tag_name), kSpace));
            tag.tag_status = MxpTagStatus::Close;
            tag.pos.from = place(span(m, p.close_tag).begin);
            tag.pos.to = {row, span(m, p.close_tag).end - prefix_len};
            clear_pending();
            tag_stack_.push_back(std::move(tag));
            found = true;
        }
    }
    if (auto m = p.partial_open.find(text); m && m->whole().end > prefix_len) {
        hold_from(m->whole().begin);
    } else if (auto c = p.partial_close.find(text);
               c && c->whole().end > prefix_len && secure(line_mode.at(text.size()))) {
        hold_from(c->whole().begin);
        partial_close_pending_ = text.find("</", c->whole().begin) != std::string::npos;
    }
    if (prefix_len > 0 && !held && partial_pending_) clear_pending();
    return found;
}

void MxpProcessor::handle_tag_stack() {
    // Taken from the end, close tags wait for their open tags: the innermost pair of nested ones
    // is handled first, as it is when its close tag comes in a read of its own.
    while (!tag_stack_.empty()) {
        MxpTag tag = std::move(tag_stack_.back());
        tag_stack_.pop_back();
        if (tag.tag_status == MxpTagStatus::Single) {
            dispatch(tag, nullptr);
        } else if (tag.tag_status == MxpTagStatus::Close) {
            waiting_closes_.push_back(std::move(tag));
        } else if (waiting_closes_.empty()) {
            side_stack_.push_back(std::move(tag));
        } else {
            MxpTag close = std::move(waiting_closes_.back());
            waiting_closes_.pop_back();
            if (!iequals(tag.tag_name, close.tag_name)) {
                SPDLOG_LOGGER_WARN(mxp_logger(), "标签不匹配：open_tag: {}, close_tag: {}", upper(tag.tag_name),
                                   close.tag_name);
                drop_tag_text(close);
                drop_tag_text(tag);
            } else {
                dispatch(tag, &close);
            }
        }
    }
    // Close tags whose open tag has gone on already, or never came: only the markup goes.
    while (!waiting_closes_.empty()) {
        MxpTag close = std::move(waiting_closes_.back());
        waiting_closes_.pop_back();
        drop_tag_text(close);
    }
    while (!side_stack_.empty()) {
        tag_stack_.push_back(std::move(side_stack_.back()));
        side_stack_.pop_back();
    }
}

void MxpProcessor::dispatch(const MxpTag& tag, const MxpTag* close) {
    std::string name = upper(tag.tag_name);
    auto isolated = isolate_tag_content(working_, tag, close);
    if (!isolated) return;
    const PosOffset edge = close ? close->pos.to : tag.pos.to;
    moved_after(edge, 0, isolated->growth);
    std::lock_guard lock(handlers_mutex_);
    auto it = handlers_.find(name);
    if (it == handlers_.end()) {
        if (close)
            SPDLOG_LOGGER_WARN(mxp_logger(), "没有可以处理标签 {} 的处理器", name);
        else
            SPDLOG_LOGGER_WARN(mxp_logger(), "没有可以处理单标签 {} 的处理器", name);
        return;
    }
    it->second->handle_tag(tag, isolated->first, isolated->end, working_);
}

// Built here, on the receiving thread: nothing of it needs the UI.
DisplayItem MxpProcessor::make_placeholder(const MxpTag& tag) {
    DisplayItem item = placeholder_item(tag);
    vistra::ItemAction action;
    action.title = "图片操作";
    action.items = {vistra::new_action_item("刷新", "refresh"), vistra::new_action_item("复制地址", "copy_url")};
    vistra::set_item_action(item, std::move(action));
    return item;
}

std::optional<MxpProcessor::Isolated> MxpProcessor::isolate_tag_content(PacketList& list, const MxpTag& tag,
                                                                          const MxpTag* close) {
    if (!tag_in_place(list, tag) || (close && (!tag_in_place(list, *close) || !before_or_at(tag.pos.to, close->pos.from)))) {
        std::ostringstream form;
        form << tag;
        SPDLOG_LOGGER_WARN(mxp_logger(), "标签位置已失效：{}", form.str());
        return std::nullopt;
    }
    std::size_t old_size = list.size();
    const PosOffset last = close ? close->pos.to : tag.pos.to;
    auto rest = rest_after(list, last);
    PacketList tail, middle;
    if (close && rest) tail.push_back(std::move(*rest));
    move_range(list, last.row_idx + 1, list.size(), tail);
    if (close) {
        cut_at(list, close->pos.from);
        if (auto inside = rest_after(list, tag.pos.to)) middle.push_back(std::move(*inside));
        if (tag.pos.to.row_idx < close->pos.from.row_idx && tag.pos.to.row_idx + 1 < list.size())
            move_range(list, tag.pos.to.row_idx + 1, std::min(close->pos.from.row_idx + 1, list.size()), middle);
        join_same_look(middle);
    } else {
        list.erase(list.begin() + static_cast<std::ptrdiff_t>(last.row_idx + 1), list.end());
        middle.push_back(iequals(tag.tag_name, "image") ? vistra::data_packet(make_placeholder(tag))
                                                         : vistra::data_packet(vistra::new_text_item("")));
        if (rest) middle.push_back(std::move(*rest));
    }
    cut_at(list, tag.pos.from);
    Isolated result;
    result.first = list.size();
    for (auto& p : middle) list.push_back(std::move(p));
    result.end = list.size();
    for (auto& p : tail) list.push_back(std::move(p));
    result.growth = static_cast<std::ptrdiff_t>(list.size()) - static_cast<std::ptrdiff_t>(old_size);
    return result;
}

// Readies a packet to leave: strips what is left of mode sequences and renews an id that would
// repeat; false when nothing is left to show.
bool MxpProcessor::finish(DisplayPacket& packet, const std::vector<std::shared_ptr<MxpTagHandler>>& told) {
    auto* data = std::get_if<Data>(&packet);
    if (!data) return true;
    DisplayItem& item = *data->item;
    strip_escapes(item.text);
    // What was only markup leaves nothing to show.
    if (item.text.empty() && !item.is_image && !item.action) return false;
    const std::int64_t old_id = item.id;
    // Pieces cut from one item share its id, and handlers put in items made later: an id that
    // would repeat or go back is renewed, any other stays.
    if (old_id <= last_handed_id_) item.id = orvane::next_display_id();
    last_handed_id_ = item.id;
    for (const auto& handler : told) handler->post_process(old_id, item.id);
    return true;
}

void MxpProcessor::pass_on(std::vector<MarkedPacket>& packets) {
    const auto told = post_processors();
    std::erase_if(packets, [&](MarkedPacket& marked) { return !finish(marked.packet, told); });
}

// The first `count` tags of the stack lose their markup: the later ones are cut first so the
// earlier ones stay in place.
void MxpProcessor::drop_tags(std::size_t count) {
    for (std::size_t i = count; i-- > 0;) drop_tag_text(tag_stack_[i]);
    tag_stack_.erase(tag_stack_.begin(), tag_stack_.begin() + static_cast<std::ptrdiff_t>(count));
}

void MxpProcessor::hand_on_list(PacketList& list, std::vector<MarkedPacket>& out) {
    const auto told = post_processors();
    out.reserve(out.size() + list.size());
    for (auto& packet : list) {
        std::int64_t mark = 0;
        if (auto* data = std::get_if<Data>(&packet))
            if (auto it = chat_marks_.find(data->item->id); it != chat_marks_.end()) mark = it->second;
        if (finish(packet, told)) out.push_back({std::move(packet), mark});
    }
}

void MxpProcessor::hand_on(std::vector<MarkedPacket>& out) {
    // Open tags still waiting point into packets that leave now.
    drop_tags(tag_stack_.size());
    hand_on_list(working_, out);
    working_.clear();
    chat_marks_.clear();
}

}  // namespace dov
