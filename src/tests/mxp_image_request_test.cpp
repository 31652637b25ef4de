#include "terminal/mxp_image_request.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace orvane {
namespace {

std::vector<std::string> run_image_tag(dov::PlaceholderRequest request) {
    auto queue = telnet::OutgoingQueue::make(4);
    dov::MxpProcessor mxp{telnet::TelnetSender(queue.sender), std::move(request)};
    std::vector<dov::MarkedPacket> packets;
    for (const char* t : {"\x1b[1z<SUPPORT>", "\x1b[1z<IMAGE FNAME=a.png URL=\"http://h/p/\" W=3 H=2>"})
        packets.push_back({vistra::data_packet(vistra::new_text_item(t)), 0});
    mxp.process("", packets);
    std::vector<std::string> out;
    for (const auto& p : packets) {
        const auto& item = *std::get<vistra::packet::Data>(p.packet).item;
        if (!item.is_image) continue;
        out.push_back(item.text + " " + item.image_src.value_or("") + " " + std::to_string(item.image_w) + "x" +
                      std::to_string(item.image_h) + " " + item.action->title);
    }
    return out;
}

TEST(MxpImageRequest, AnsweredByTheUiSideOrBuiltLocallyWhenNobodyAnswers) {
    std::vector<std::thread> ui;
    auto answered = run_image_tag([&](dov::MxpImageRequest r) {
        ui.emplace_back([r = std::move(r)]() mutable { handle_mxp_image_request(std::move(r)); });
        return true;
    });
    for (auto& t : ui) t.join();
    auto dropped = run_image_tag([](dov::MxpImageRequest) { return true; });
    const std::vector<std::string> expected = {"loading... http://h/p/a.png 3x2 图片操作"};
    EXPECT_EQ(answered, expected);
    EXPECT_EQ(dropped, expected);
}

}  // namespace
}  // namespace orvane
