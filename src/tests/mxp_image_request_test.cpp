#include "terminal/mxp_image_request.hpp"

#include "dov_azu_support/ui_message.hpp"
#include "testkit/testkit.hpp"

#include <gtest/gtest.h>
#include <stb/stb_image_write.h>

namespace orvane {
namespace {

TEST(MxpImageRequest, ThePipelineBuildsTheGreyPlaceholderOfTheClampedSize) {
    auto queue = telnet::OutgoingQueue::make(4);
    dov::MxpProcessor mxp{telnet::TelnetSender(queue.sender)};
    std::vector<dov::MarkedPacket> packets;
    for (const char* t : {"\x1b[1z<SUPPORT>", "\x1b[1z<IMAGE FNAME=a.png URL=\"http://h/p/\" W=3000 H=2>"})
        packets.push_back({vistra::data_packet(vistra::new_text_item(t)), 0});
    mxp.process("", packets);
    std::vector<std::string> out;
    for (const auto& p : packets) {
        const auto& item = *std::get<vistra::packet::Data>(p.packet).item;
        if (!item.is_image) continue;
        EXPECT_TRUE(item.image && item.image->w == item.target_w && item.image->h == item.target_h);
        out.push_back(item.text + " " + item.image_src.value_or("") + " " + std::to_string(item.target_w) + "x" +
                      std::to_string(item.target_h) + " " + item.action->title);
    }
    EXPECT_EQ(out, std::vector<std::string>{"loading... http://h/p/a.png 2048x2 图片操作"});
}

// The UI loop gets the picture decoded, ready to be put in.
TEST(MxpImageRequest, AFetchedPictureReachesTheUiDecoded) {
    testkit::TempDir dir;
    const std::vector<std::uint8_t> rgb = {255, 0, 0, 0, 255, 0};
    const std::string path = (dir / "a.png").string();
    ASSERT_TRUE(stbi_write_png(path.c_str(), 2, 1, 3, rgb.data(), 6));
    dov::UiChannel ui;
    dov::install_ui_channel(&ui);
    post_image_outcome(dov::MxpImageLoaded{path, 77, 0, 0, 5});
    post_image_outcome(dov::MxpImageLoaded{(dir / "missing.png").string(), 78, 0, 0, 5});
    dov::install_ui_channel(nullptr);

    std::vector<dov::ui::MxpImageLoaded> got;
    while (auto message = ui.try_take())
        if (auto* loaded = std::get_if<dov::ui::MxpImageLoaded>(&*message)) got.push_back(std::move(*loaded));
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].tab_id, 5u);
    EXPECT_EQ(got[0].patch.id, 77);
    EXPECT_EQ(got[0].patch.pixels, rgb);
    EXPECT_EQ(got[0].patch.text, "");
    EXPECT_EQ(got[1].patch.text, "decoding failed");
    EXPECT_FALSE(got[1].patch.pixels);
}

}  // namespace
}  // namespace orvane
