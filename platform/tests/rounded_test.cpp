#include "platform/rounded.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The mask as rows of '#' (inside) and '.' (cut).
std::vector<std::string> rows_of(const Fl_RGB_Image& mask) {
    std::vector<std::string> rows;
    for (int y = 0; y < mask.h(); ++y) {
        std::string row;
        for (int x = 0; x < mask.w(); ++x) {
            const unsigned char* p = mask.array + (y * mask.w() + x) * 3;
            EXPECT_TRUE((p[0] == 0 || p[0] == 255) && p[0] == p[1] && p[1] == p[2]);
            row += p[0] ? '#' : '.';
        }
        rows.push_back(row);
    }
    return rows;
}

TEST(Rounded, MaskCutsCornersByRadius) {
    struct Case {
        int w, h, r;
        std::vector<std::string> rows;
    } cases[] = {
        // The notice outline: radius 2 cuts only the outermost corner pixel.
        {6, 4, 2, {".####.", "######", "######", ".####."}},
        {8, 8, 4, {"..####..", ".######.", "########", "########", "########", "########",
                   ".######.", "..####.."}},
        {4, 3, 0, {"####", "####", "####"}},
        // The radius is at most half the shorter side.
        {5, 4, 9, {".###.", "#####", "#####", ".###."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " r" + std::to_string(c.r));
        auto mask = orvane::rounded_mask(c.w, c.h, c.r);
        ASSERT_EQ(mask->d(), 3);
        EXPECT_EQ(rows_of(*mask), c.rows);
    }
}

}  // namespace
