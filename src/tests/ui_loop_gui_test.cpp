// What the UI loop does with the messages that need no terminal tab.
#include "editors/global_var_editor.hpp"
#include "remote_watch/watch_window.hpp"
#include "support/notice_on_screen.hpp"

#include "dov_azu_support/config.hpp"
#include "platform/fonts.hpp"
#include "testkit/testkit.hpp"

#include <gtest/gtest.h>

#include <FL/Fl.H>

#include <memory>
#include <string>

#include "app/ui_loop.hpp"  // last, like the text display: they bring in X11 macros
#include <FL/Fl_Text_Display.H>
#include "terminal/chat_window.hpp"

namespace orvane {
namespace {

namespace ui = dov::ui;

class UiLoopMessages : public testing::Test {
protected:
    void SetUp() override {
        setup_fonts();
        context = std::make_unique<UiContext>(UiContext{build_main_window(), {}, {}});
        window.reset(context->main.main_window);
    }
    UiLoop handle(dov::UiMessage message) { return handle_ui_message(*context, std::move(message)); }

    std::unique_ptr<UiContext> context;
    std::unique_ptr<Fl_Double_Window> window;
};

TEST_F(UiLoopMessages, LabelsLogsAndTheRestoreQuit) {
    EXPECT_EQ(handle(ui::UpdateClock{"12:34:56"}), UiLoop::keep_going);
    EXPECT_STREQ(context->main.clock_box->label(), "12:34:56");
    EXPECT_EQ(handle(ui::MigrateProgress{"导出 3/9"}), UiLoop::keep_going);
    EXPECT_STREQ(context->main.progress_label->label(), "导出 3/9");

    dov::font_settings_config().write([](dov::Config& c) { c.font_config = dov::FontConfig{}; });
    handle(ui::ColorPicked{0x12AB34});
    EXPECT_EQ(context->main.clock_box->labelcolor(), static_cast<Fl_Color>(0x12AB3400));
    EXPECT_EQ(dov::font_settings_config().read([](const dov::Config& c) { return c.font_config->clock_font_color; }),
              std::optional<std::string>("#12AB34"));

    Fl_Text_Buffer buffer;
    Fl_Text_Display log(0, 0, 200, 100);
    log.buffer(&buffer);
    handle(ui::EditorTestLog{"第一行\n", &log});
    handle(ui::EditorTestLog{"第二行\n", &log});
    char* text = buffer.text();
    EXPECT_STREQ(text, "第一行\n第二行\n");
    free(text);
    log.buffer(nullptr);

    EXPECT_EQ(handle(ui::OpenReviewer{true}), UiLoop::keep_going);  // no tab: nothing
    EXPECT_EQ(handle(ui::ShowConnectionQrCode{}), UiLoop::keep_going);
    EXPECT_EQ(handle(ui::RefreshTimerEditor{1, {}}), UiLoop::keep_going);
    EXPECT_EQ(handle(ui::QuitForRestore{}), UiLoop::stop);
}

TEST_F(UiLoopMessages, NoticesShowOverTheirAnchor) {
    int before = 0;
    for (Fl_Window* w = Fl::first_window(); w; w = Fl::next_window(w)) ++before;
    handle(ui::ShowNotice{"保存成功！^_^", context->main.main_window, fsw::NoticeKind::Warning});
    handle(ui::ShowServiceNotice{"服务已开启", fsw::NoticeKind::Info});
    int after = 0;
    for (Fl_Window* w = Fl::first_window(); w; w = Fl::next_window(w)) ++after;
    EXPECT_EQ(after, before + 2);
    while (NoticeWindowWidget* notice = test::notice_on_screen()) destroy_notice_window(notice);
}

TEST_F(UiLoopMessages, ClosingHidesTheSecondaryWindowsAndCountsEachEntry) {
    dov::db::AccountInfoEntity account;
    account.profile = "walker";
    std::atomic<bool> chat_open = false;
    Fl_Window host(100, 100);  // owns the display's widgets
    vistra::RichText display(0, 0, 100, 100);
    host.end();
    show_chat_window(display, account, chat_open, 7, context->chat_windows);
    Fl_Window* chat = context->chat_windows.at(7).message_window;
    ASSERT_TRUE(chat->shown());
    context->timer_editor_registry->emplace(1, std::make_unique<TimerEditor>());  // its window never built

    // The program-wide windows of other tests count as well.
    const double others = (global_var_editor_registry() ? 0.1 : 0) + (connection_code_state() ? 0.1 : 0);
    EXPECT_DOUBLE_EQ(for_each_editor_window(*context), 0.2 + others);
    EXPECT_FALSE(chat->shown());
    context->chat_windows.clear();
    delete chat;
}

}  // namespace
}  // namespace orvane
