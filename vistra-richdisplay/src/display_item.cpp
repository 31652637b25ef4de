#include "vistra_richdisplay/display_item.hpp"

#include "platform/record_id.hpp"

#include <ostream>

namespace vistra {

DisplayItem new_text_item(std::string text) {
    DisplayItem item;
    item.text = std::move(text);
    item.id = orvane::next_display_id();
    return item;
}

DisplayItem new_image_item(SharedImage image, std::int32_t image_w, std::int32_t image_h,
                           std::int32_t target_w, std::int32_t target_h,
                           std::optional<std::string> image_src) {
    DisplayItem item = new_text_item({});
    item.image = std::move(image);
    item.image_w = image_w;
    item.image_h = image_h;
    item.target_w = target_w;
    item.target_h = target_h;
    item.image_src = std::move(image_src);
    item.is_image = true;
    return item;
}

DisplayItem set_item_text(DisplayItem item, std::string text) {
    item.text = std::move(text);
    return item;
}

void set_item_action(DisplayItem& item, std::optional<ItemAction> action) {
    const bool present = action.has_value();
    item.action = std::move(action);
    item.underline = present;
    item.clickable = present;
    item.disabled = !present;
}

ActionItem new_action_item(std::string desc, std::string cmd) {
    return {std::move(desc), std::move(cmd)};
}

ItemBox box_item(DisplayItem item) { return ItemBox(std::move(item)); }

namespace {

constexpr char esc = '\x1b';

struct PacketWriter {
    std::ostream& out;

    void csi(std::uint64_t n, char final) const { out << esc << '[' << n << final; }

    void operator()(const packet::Data& p) const { out << p.item->text; }
    void operator()(const packet::EraseLine& p) const { csi(p.n, 'K'); }
    void operator()(const packet::EraseDisplay& p) const { csi(p.n, 'J'); }
    void operator()(const packet::CursorUp& p) const { csi(p.count, 'A'); }
    void operator()(const packet::CursorDown& p) const { csi(p.count, 'B'); }
    void operator()(const packet::CursorBack& p) const { csi(p.count, 'D'); }
    void operator()(const packet::CursorForward& p) const { csi(p.count, 'C'); }
    void operator()(const packet::CursorNextLine& p) const { csi(p.count, 'E'); }
    void operator()(const packet::CursorPrevLine& p) const { csi(p.count, 'F'); }
    void operator()(const packet::CursorColumn& p) const { csi(p.column, 'G'); }
    void operator()(const packet::CursorPosition& p) const {
        out << esc << '[' << p.row << ';' << p.column << 'H';
    }
    void operator()(const packet::SetMode& p) const {
        out << esc << '[' << p.param << (p.on ? 'h' : 'l');
    }
    void operator()(const packet::Expire& p) const { out << "<EXPIRE " << p.name << '>'; }
    void operator()(const packet::RemoteFlowControl& p) const {
        out << "远程流控制子协商开关：" << unsigned{p.value} << '>';
    }
    void operator()(const packet::ReportCursorPosition& p) const {
        out << "汇报光标位置 CprCallback " << p.callback.holders();
    }
    void operator()(const packet::PanelFlowEnd&) const { out << "面板流结束"; }
};

}  // namespace

void fmt_display_packet(std::ostream& out, const DisplayPacket& packet) {
    std::visit(PacketWriter{out}, packet);
}

}  // namespace vistra
