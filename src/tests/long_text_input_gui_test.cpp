// The command input and the account description with long text: what they show and what a
// paste larger than their room leaves in them.
#include "widgets/notice.hpp"
#include "windows/account_list.hpp"
#include "windows/term_tab_widgets.hpp"

#include "platform/fonts.hpp"
#include "testkit/testkit.hpp"

#include <FL/Fl.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_PNG_Image.H>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvane {
namespace {

using namespace std::chrono_literals;

std::vector<NoticeWindowWidget*> notices() {
    std::vector<NoticeWindowWidget*> out;
    for (Fl_Window* w = Fl::first_window(); w; w = Fl::next_window(w)) {
        if (auto* notice = dynamic_cast<NoticeWindowWidget*>(w)) out.push_back(notice);
    }
    return out;
}

std::string labels_of(Fl_Group& group) {
    std::string out;
    for (int i = 0; i < group.children(); ++i) {
        if (const char* label = group.child(i)->label()) out += label;
    }
    return out;
}

void close_notices() {
    for (NoticeWindowWidget* notice : notices()) destroy_notice_window(notice);
    testkit::pump_for(20ms);
}

// The pixels of the widget's place in a screenshot of its window.
std::vector<unsigned char> pixels_of(Fl_Widget& widget, const std::string& shot) {
    Fl_PNG_Image image(testkit::screenshot(*widget.window(), shot).c_str());
    const auto* data = reinterpret_cast<const unsigned char*>(image.data()[0]);
    std::vector<unsigned char> out;
    for (int y = widget.y(); y < widget.y() + widget.h(); ++y) {
        const unsigned char* row = data + (static_cast<std::size_t>(y) * image.w() + widget.x()) * image.d();
        out.insert(out.end(), row, row + static_cast<std::size_t>(widget.w()) * image.d());
    }
    return out;
}

class CommandInput : public testing::Test {
protected:
    void SetUp() override {
        setup_fonts();
        window = std::make_unique<Fl_Double_Window>(1190, 660, "command");
        tab.emplace(build_term_tab_widgets(0, 0, 1190, 660, std::string("tab")));
        window->end();
        window->show();
        input().take_focus();
        ASSERT_TRUE(testkit::pump_until([&] { return Fl::focus() == &input(); }));
    }
    void TearDown() override { close_notices(); }

    Fl_Input& input() { return *tab->command_input; }

    std::unique_ptr<Fl_Double_Window> window;
    std::optional<TermTabUi> tab;
};

// The toolkit lays a line out in rows of about 1 KB: after a long text the field shows a short
// one exactly as if it had never held more.
TEST_F(CommandInput, AShortTextAfterALongOneLeavesNoOldRowPainted) {
    input().value("look");
    const std::vector<unsigned char> fresh = pixels_of(input(), "command_input_fresh");
    std::string long_text;
    for (int i = 0; long_text.size() < 1500; ++i) long_text += "word" + std::to_string(i) + " ";
    input().value(long_text.c_str());
    testkit::pump_for(100ms);
    input().value("look");
    EXPECT_EQ(pixels_of(input(), "command_input_after_long"), fresh);
}

// A paste either goes in whole, or what fits goes in, cut at a whole character, and a notice
// says how much was kept.
TEST_F(CommandInput, APasteLargerThanTheFieldIsCutAtACharacterAndSaidSo) {
    Fl_Input& description = *build_account_list_window().description_input;
    const std::string chinese_mb = [] {
        std::string text;
        while (text.size() < (1u << 20)) text += "长";  // three bytes each
        return text;
    }();
    const struct {
        const char* name;
        Fl_Input* field;
        std::string pasted;
        std::string kept;
        const char* notice;
    } cases[] = {
        {"command, fits", &input(), "say hello", "say hello", nullptr},
        {"command, 1 MB", &input(), chinese_mb, chinese_mb.substr(0, 32766), "粘贴的文本过长，只粘贴了前 10922 个字符（共 349526 个）"},
        {"description, fits", &description, "第一行\n第二行\n", "第一行\n第二行\n", nullptr},
        {"description, 1 MB", &description, chinese_mb, chinese_mb.substr(0, 32766), "粘贴的文本过长，只粘贴了前 10922 个字符（共 349526 个）"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.field->value("");
        Fl::copy(c.pasted.data(), static_cast<int>(c.pasted.size()), 1);
        Fl::paste(*c.field, 1);
        testkit::pump_for(50ms);
        EXPECT_EQ(std::string(c.field->value(), c.field->size()), c.kept);
        const std::vector<NoticeWindowWidget*> shown = notices();
        if (c.notice) {
            ASSERT_EQ(shown.size(), 1u);
            EXPECT_NE(labels_of(*shown[0]).find(c.notice), std::string::npos) << labels_of(*shown[0]);
        } else {
            EXPECT_TRUE(shown.empty());
        }
        close_notices();
    }
    delete description.window();
}

}  // namespace
}  // namespace orvane
