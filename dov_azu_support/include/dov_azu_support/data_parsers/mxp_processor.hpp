#pragma once
// MXP markup in received text: mode sequences, tags cut out of the display items, the text a
// tag encloses put in items of its own for the tag's handler.
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "dov_azu_support/data_parsers/content_processor.hpp"
#include "platform/channels.hpp"
#include "telnet_client/telnet_sender.hpp"

namespace dov {

struct MxpTagKvAttr {
    std::string key;
    std::string value;
    bool operator==(const MxpTagKvAttr&) const = default;
};
using MxpTagAttr = std::variant<std::string, MxpTagKvAttr>;  // Simple or KeyValue

enum class MxpTagStatus : std::uint8_t { Open = 0, Close = 1, Single = 2 };

struct PosOffset {
    std::size_t row_idx = 0;
    std::size_t byte_idx = 0;
};
struct MxpTagPos {
    PosOffset from, to;
};

struct MxpTag {
    std::string tag_name;
    std::optional<std::vector<MxpTagAttr>> attrs;
    MxpTagStatus tag_status = MxpTagStatus::Open;
    MxpTagPos pos;
    std::uint8_t line_mode = 1;
};
std::ostream& operator<<(std::ostream& out, const MxpTag& tag);

using PacketList = std::vector<vistra::DisplayPacket>;

class MxpTagHandler {
public:
    virtual ~MxpTagHandler() = default;
    // [first, end) holds the packets the tag encloses; the handler may change the list.
    virtual void handle_tag(const MxpTag& tag, std::size_t first, std::size_t end, PacketList& packets) = 0;
    virtual std::vector<std::string> tag_names() const = 0;
    virtual bool has_post_process() const { return false; }
    // Every item leaving the processor, with its id before and after renewal.
    virtual void post_process(std::int64_t, std::int64_t) {}
};

// A grey picture standing in for an image until it is downloaded.
struct PlaceholderImage {
    std::string source;
    vistra::SharedImage image;  // none for an empty size, or while grey pictures take too much memory
    std::int32_t width = 16, height = 16;
};
// Sides are clamped to kMaxPlaceholderSide, the largest side a picture may have.
inline constexpr std::uint32_t kMaxPlaceholderSide = 2048;
PlaceholderImage make_placeholder_image(const MxpTag& tag);
// The "loading..." image item of a placeholder, its grey picture shown until the real one comes.
vistra::DisplayItem placeholder_item(const MxpTag& tag);


void parse_tag_attrs(MxpTag& tag, std::string_view attr_text);
// Mode sequences are consumed wherever they stand, and no escape byte reaches the display.
void strip_escapes(std::string& text);

class MxpProcessor : public ContentProcessor {
public:
    // Text held back for a cut-off tag, or for the close of an open tag, beyond this (counted
    // from the tag on) is given up and shown as text; text before such a tag waits with it up to
    // as much again. An open tag also stops waiting at the end of its line, and whatever is held
    // goes on once the server has gone quiet (release_held): how the bytes were split into reads
    // never matters.
    static constexpr std::size_t kPendingLimit = 16 * 1024;

    // MXP is on from the first <SUPPORT> query, or as soon as `agreed` (the telnet negotiation's
    // record of it) is set.
    explicit MxpProcessor(telnet::TelnetSender sender, ReadOnlyFlag agreed = nullptr);

    void process(std::string_view chunk, std::vector<MarkedPacket>& packets) override;
    std::string_view name() const override { return "MXP Processor"; }
    bool holds_text() const override { return !working_.empty(); }
    // A cut-off tag goes on as text, an open tag's markup is dropped and its content shown.
    void release_held(std::vector<MarkedPacket>& packets) override;
    // Markup is never shown, however long the server pauses: text before the tags still coming
    // waits as a prompt would, an unclosed tag's content longer, and a cut-off tag waits for the
    // rest of its bytes.
    HeldText held_text() const override;
    void release_waited(std::vector<MarkedPacket>& packets) override;

    void add_tag_handler(std::shared_ptr<MxpTagHandler> handler);

    // Cuts the tag (with its close tag) out of the list; [first, end) then holds the enclosed
    // packets. Growth is the change of the list's length.
    struct Isolated {
        std::size_t first = 0, end = 0;
        std::ptrdiff_t growth = 0;
    };
    std::optional<Isolated> isolate_tag_content(PacketList& list, const MxpTag& tag, const MxpTag* close);

private:
    bool scan_tags(const std::string& text, std::size_t row, std::size_t prefix_len);
    void handle_tag_stack();
    void dispatch(const MxpTag& tag, const MxpTag* close);
    void hand_on(std::vector<MarkedPacket>& out);
    void hand_on_list(PacketList& list, std::vector<MarkedPacket>& out);
    void drop_tags(std::size_t count);
    std::size_t first_waiting_tag() const;
    std::optional<PosOffset> cut_off_tag_start() const;
    std::optional<PosOffset> first_waiting_place() const;
    bool shows_before(PosOffset at) const;
    void hand_on_before_waiting(std::size_t kept_tags_from, std::vector<MarkedPacket>& out);
    void pass_on(std::vector<MarkedPacket>& packets);
    bool finish(vistra::DisplayPacket& packet, const std::vector<std::shared_ptr<MxpTagHandler>>& told);
    std::vector<std::shared_ptr<MxpTagHandler>> post_processors();
    void clear_pending();
    bool holds_open_tag() const;
    bool cut_off_tag_too_long() const;
    std::size_t text_before_waiting() const;
    void drop_tag_text(const MxpTag& tag);
    void moved_after(PosOffset edge, std::size_t erased_from, std::ptrdiff_t growth);
    vistra::DisplayItem make_placeholder(const MxpTag& tag);

    std::vector<MxpTag> tag_stack_;
    PacketList working_;
    std::vector<MxpTag> side_stack_;
    std::vector<MxpTag> waiting_closes_;  // close tags set aside while the tag stack is being handled
    std::optional<std::string> pending_text_;
    std::size_t pending_row_ = 0;
    std::unordered_map<std::int64_t, std::int64_t> chat_marks_;  // item id -> chat mark
    std::int64_t last_handed_id_ = 0;  // id of the last item handed on
    telnet::TelnetSender sender_;
    ReadOnlyFlag agreed_;
    std::mutex handlers_mutex_;
    std::map<std::string, std::shared_ptr<MxpTagHandler>> handlers_;
    // The handlers that follow every item leaving, each once.
    std::vector<std::shared_ptr<MxpTagHandler>> post_processors_;
    bool mxp_enabled_ = false;
    bool support_answered_ = false;
    // The line mode where the text handed to the scanner so far ends: the digits of its mode
    // sequence, empty outside a line mode.
    std::string line_mode_;
    bool partial_pending_ = false;
    bool partial_close_pending_ = false;
    std::uint8_t mode_ = 7;
    std::uint8_t default_mode_ = 7;
};

}  // namespace dov
