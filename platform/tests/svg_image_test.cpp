#include "platform/svg_image.hpp"
#include "testkit/testkit.hpp"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <fstream>
#include <memory>
#include <string>

using orvane::SvgImage;

namespace {

using Rgba = std::array<int, 4>;

Rgba pixel(const Fl_RGB_Image& image, int x, int y) {
    const unsigned char* p = image.array + (static_cast<size_t>(y) * image.w() + x) * 4;
    return {p[0], p[1], p[2], p[3]};
}

std::unique_ptr<SvgImage> load(const std::string& svg) {
    auto image = SvgImage::from_text(svg);
    if (!image) ADD_FAILURE() << image.error().message;
    return image ? std::move(*image) : nullptr;
}

// Left half opaque blue, right half red at half opacity.
const std::string kHalves =
    R"(<svg xmlns="http://www.w3.org/2000/svg" width="20" height="20">)"
    R"(<rect x="0" y="0" width="10" height="20" fill="#0000ff"/>)"
    R"(<rect x="10" y="0" width="10" height="20" fill="#336699" fill-opacity="0.5"/></svg>)";

TEST(SvgImage, RendersStraightRgbaAtTheDocumentSize) {
    auto image = load(kHalves);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->w(), 20);
    EXPECT_EQ(image->h(), 20);
    EXPECT_EQ(image->d(), 4);
    EXPECT_EQ(pixel(*image, 2, 2), (Rgba{0, 0, 255, 255}));
    // Premultiplied 0x33 * 0.5 and so on must come back as the straight colour.
    Rgba half = pixel(*image, 15, 10);
    EXPECT_NEAR(half[0], 0x33, 2);
    EXPECT_NEAR(half[1], 0x66, 2);
    EXPECT_NEAR(half[2], 0x99, 2);
    EXPECT_NEAR(half[3], 128, 1);
}

TEST(SvgImage, ResizeStretchesWithoutKeepingProportions) {
    auto image = load(kHalves);
    ASSERT_TRUE(image);
    image->resize(40, 10);
    ASSERT_EQ(image->w(), 40);
    ASSERT_EQ(image->h(), 10);
    EXPECT_EQ(pixel(*image, 0, 0), (Rgba{0, 0, 255, 255}));
    EXPECT_EQ(pixel(*image, 19, 9), (Rgba{0, 0, 255, 255}));
    EXPECT_NEAR(pixel(*image, 20, 0)[3], 128, 1);
    EXPECT_NEAR(pixel(*image, 39, 9)[3], 128, 1);

    std::unique_ptr<Fl_Image> copy(image->copy(6, 30));
    ASSERT_EQ(copy->w(), 6);
    ASSERT_EQ(copy->h(), 30);
    ASSERT_EQ(copy->d(), 4);
    auto& rgb = static_cast<Fl_RGB_Image&>(*copy);
    EXPECT_EQ(pixel(rgb, 2, 29), (Rgba{0, 0, 255, 255}));
    EXPECT_NEAR(pixel(rgb, 3, 0)[3], 128, 1);
    EXPECT_EQ(image->w(), 40) << "copying leaves the original as it was";
}

TEST(SvgImage, RendersAtTheFinalSizeRatherThanScalingPixels) {
    // At 2 x 2 every pixel is partly inside the circle; scaled pixels would stay alike.
    auto image = load(R"(<svg xmlns="http://www.w3.org/2000/svg" width="2" height="2">)"
                      R"(<circle cx="1" cy="1" r="1" fill="#000"/></svg>)");
    ASSERT_TRUE(image);
    image->resize(64, 64);
    EXPECT_EQ(pixel(*image, 32, 32)[3], 255);
    EXPECT_EQ(pixel(*image, 0, 0)[3], 0);
}

TEST(SvgImage, SizeFromViewBoxAndClampedSizes) {
    auto image = load(R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 1024 512">)"
                      R"(<rect width="1024" height="512" fill="red"/></svg>)");
    ASSERT_TRUE(image);
    EXPECT_EQ(image->w(), 1024);
    EXPECT_EQ(image->h(), 512);
    image->resize(0, -5);
    EXPECT_EQ(image->w(), 1);
    EXPECT_EQ(image->h(), 1);
    EXPECT_EQ(pixel(*image, 0, 0), (Rgba{255, 0, 0, 255}));

    auto huge = load(R"(<svg xmlns="http://www.w3.org/2000/svg" width="100000" height="3"/>)");
    ASSERT_TRUE(huge);
    EXPECT_EQ(huge->w(), 4096);
    EXPECT_EQ(huge->h(), 3);
}

TEST(SvgImage, BadDataIsAnError) {
    const char* cases[] = {
        "",
        "not an image at all",
        R"(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10">)",  // never closed
        "\x89PNG\r\n\x1a\n",
        R"(<svg xmlns="http://www.w3.org/2000/svg"/>)",  // no size to render at
    };
    for (const char* text : cases) {
        auto image = SvgImage::from_text(text);
        ASSERT_FALSE(image) << "accepted: " << text;
        EXPECT_FALSE(image.error().message.empty());
    }
}

// A drawing that needs more memory than its cap is refused well before its time is up; an
// ordinary one draws under the same cap.
TEST(SvgImage, ADrawingPastItsMemoryCapIsRefused) {
    std::string hungry = R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="2048" height="2048"><filter id="f">)svg";
    for (int i = 0; i < 200; ++i) {
        hungry += "<feFlood flood-color=\"#" + std::string(i % 2 ? "f00" : "0f0") + "\" result=\"r" + std::to_string(i) + "\"/>";
    }
    hungry += R"svg(</filter><rect width="2048" height="2048" filter="url(#f)"/></svg>)svg";
    const auto refused = orvane::draw_svg_picture(hungry, 4096, std::chrono::minutes(5), 128u << 20);
    ASSERT_FALSE(refused);
    // The child ends on the cap, or the renderer itself gives up on an allocation the cap refused.
    const std::string& message = refused.error().message;
    EXPECT_TRUE(message == "SVG 图像渲染失败：绘制进程意外结束（内存不足或出错）" ||
                message == "SVG 图像渲染失败：rendering error: NoMemory")
        << message;

    const auto drawn = orvane::draw_svg_picture(
        R"(<svg xmlns="http://www.w3.org/2000/svg" width="300" height="200"><rect width="300" height="200" fill="red"/></svg>)",
        4096, std::chrono::minutes(5), 128u << 20);
    ASSERT_TRUE(drawn) << drawn.error().message;
    EXPECT_EQ(drawn->w, 300);
}

TEST(SvgImage, LoadsNothingFromOutside) {
    testkit::TempDir dir;
    std::ofstream(dir / "red.svg")
        << R"(<svg xmlns="http://www.w3.org/2000/svg" width="4" height="4">)"
           R"(<rect width="4" height="4" fill="red"/></svg>)";
    const std::string href = "file://" + (dir / "red.svg").string();
    auto image = load(R"(<svg xmlns="http://www.w3.org/2000/svg" )"
                      R"(xmlns:xlink="http://www.w3.org/1999/xlink" width="4" height="4">)"
                      R"(<image width="4" height="4" xlink:href=")" + href + R"("/></svg>)");
    ASSERT_TRUE(image);
    EXPECT_EQ(pixel(*image, 2, 2)[3], 0);
}

}  // namespace
