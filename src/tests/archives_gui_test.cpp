// The archive menu's flows and the status window on a real main window; the file chooser
// answers for the user.
#include "archives/archive_menu.hpp"
#include "archives/status_window.hpp"

#include "app/main_window_slot.hpp"
#include "app/menu.hpp"
#include "support/per_test_use.hpp"
#include "widgets/notice.hpp"

#include "dov_azu_support/db_support/database.hpp"
#include "dov_azu_support/ui_message.hpp"
#include "fltk_simple_widgets/info_win.hpp"
#include "platform/fonts.hpp"
#include "testkit/testkit.hpp"
#include "testkit/x_input.hpp"

#include <gtest/gtest.h>

#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Group.H>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "app/ui_loop.hpp"  // last: it brings in X11 macros

namespace orvane {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// One main window for the process: the status window, once built, stays inside it. Its channel
// is lent to each test that uses it.
struct ArchiveSession {
    dov::UiChannel channel;
    UiContext context;
    std::vector<std::string> posted;  // status texts as " @<colour>", "hide" and progress texts
    testkit::TempDir data;
    test::PerTestUse& use = test::PerTestUse::add(channel);

    ArchiveSession() {
        // The export reads the accounts; the process's one database may be open already.
        if (!dov::db::db_pool()) { EXPECT_TRUE(dov::db::init_database(data.path().string())); }
        setup_fonts();
        use.begin();
        context.main = build_main_window();
        publish_main_window(context.main);
        install_menu(context);
        testkit::pump_for(100ms);
    }

    // Runs the toolkit and hands every message to the UI loop's handling, noting it.
    bool pump_until(const std::function<bool()>& done) {
        return testkit::pump_until([&] {
            while (auto message = channel.try_take()) {
                if (auto* s = std::get_if<dov::ui::MigrateStatus>(&*message)) {
                    posted.push_back(s->text + (s->colour ? " @" + std::to_string(*s->colour) : ""));
                }
                if (std::holds_alternative<dov::ui::HideMigrateStatus>(*message)) posted.push_back("hide");
                if (auto* p = std::get_if<dov::ui::MigrateProgress>(&*message)) posted.push_back(p->text);
                handle_ui_message(context, std::move(*message));
            }
            return done();
        });
    }

    // Lets the loop run a while, for what must not come.
    void pump_for(std::chrono::milliseconds time) {
        const auto until = std::chrono::steady_clock::now() + time;
        pump_until([until] { return std::chrono::steady_clock::now() >= until; });
    }
};

ArchiveSession& archive_session() {
    static ArchiveSession s;
    s.use.begin();
    return s;
}

Fl_Widget* labelled(Fl_Group& group, const std::string& label) {
    for (int i = 0; i < group.children(); ++i) {
        Fl_Widget* child = group.child(i);
        if (child->label() && label == child->label()) return child;
        if (auto* inner = child->as_group()) {
            if (Fl_Widget* found = labelled(*inner, label)) return found;
        }
    }
    return nullptr;
}

// The shown notice or dialog that reads `text`.
NoticeWindowWidget* notice_reading(const std::string& text) {
    auto* notice = dynamic_cast<NoticeWindowWidget*>(Fl::modal());
    return notice && labelled(*notice, text) ? notice : nullptr;
}

// The shown confirmation's 确认.
void confirm_dialog() {
    auto* dialog = dynamic_cast<NoticeWindowWidget*>(Fl::modal());
    ASSERT_NE(dialog, nullptr);
    Fl_Widget* yes = labelled(*dialog, "确认");
    ASSERT_NE(yes, nullptr);
    testkit::click(*yes);
}

class ArchiveMenu : public testing::Test {
protected:
    void SetUp() override {
        archive_session();
        set_file_chooser([this](const FileChoice& choice) -> Result<std::optional<std::string>> {
            choices.push_back(choice);
            return answer;
        });
    }
    void TearDown() override {
        set_file_chooser({});
        while (Fl_Window* modal = Fl::modal()) {
            if (auto* notice = dynamic_cast<NoticeWindowWidget*>(modal)) destroy_notice_window(notice);
            else modal->hide();
            testkit::pump_for(20ms);
        }
    }

    void choose(std::string_view entry) {
        archive_session().posted.clear();
        on_menu_item(archive_session().context, entry);
        confirm_dialog();
    }

    std::vector<FileChoice> choices;
    Result<std::optional<std::string>> answer{std::optional<std::string>()};
    MainWindowUi& main = archive_session().context.main;
};

TEST_F(ArchiveMenu, EnterConfirmsEachQuestion) {
    for (const char* entry : {"备份重要数据", "恢复重要数据", "导出配置", "导入配置"}) {
        SCOPED_TRACE(entry);
        choices.clear();
        on_menu_item(archive_session().context, entry);
        auto* dialog = dynamic_cast<NoticeWindowWidget*>(Fl::modal());
        ASSERT_NE(dialog, nullptr);
        testkit::press_key(*dialog, FL_Enter);
        ASSERT_TRUE(archive_session().pump_until([&] { return choices.size() == 1; }));
    }
}

TEST_F(ArchiveMenu, SaveChoosersProposeANameOfTheLocalTimeAndACancelPostsNothing) {
    struct Case {
        const char* entry;
        const char* title;
        const char* prefix;
    };
    const Case cases[] = {{"备份重要数据", "请指定备份文件", "orvane_backup_"}, {"导出配置", "请指定导出文件", "orvane_export_"}};
    for (const Case& c : cases) {
        choices.clear();
        choose(c.entry);
        ASSERT_TRUE(archive_session().pump_until([&] { return !choices.empty(); })) << c.entry;
        EXPECT_EQ(choices[0].title, c.title);
        EXPECT_TRUE(choices[0].save);
        EXPECT_TRUE(std::regex_match(choices[0].preset_name.value_or(""),
                                     std::regex(std::string(c.prefix) + R"(\d{4}-\d\d-\d\d_\d\d-\d\d-\d\d\.zip)")))
            << choices[0].preset_name.value_or("");
        archive_session().pump_for(700ms);
        EXPECT_TRUE(archive_session().posted.empty()) << c.entry;
    }
    setenv("TZ", "UTC", 1);
    tzset();
    EXPECT_EQ(default_archive_name("orvane_backup_", 1797273005), "orvane_backup_2026-12-14_18-30-05.zip");
}

TEST_F(ArchiveMenu, RestoreAndImportStopAtOpenTabsWithAWarningOverTheTab) {
    auto* tab = new Fl_Group(main.tab_strip->x(), main.tab_strip->y() + 30, main.tab_strip->w(), 200, "tab");
    tab->end();
    main.tab_strip->add(tab);
    main.tab_strip->value(tab);
    for (const auto& [entry, warning] : {std::pair{"恢复重要数据", "请关闭所有连接窗口后再执行恢复操作！"},
                                         std::pair{"导入配置", "请关闭所有连接窗口后再执行导入操作！"}}) {
        choose(entry);
        ASSERT_TRUE(archive_session().pump_until([w = warning] { return notice_reading(w) != nullptr; })) << entry;
        destroy_notice_window(notice_reading(warning));
        EXPECT_TRUE(choices.empty()) << entry;
        EXPECT_TRUE(archive_session().posted.empty()) << entry;
    }
    main.tab_strip->remove(tab);
    delete tab;
}

TEST_F(ArchiveMenu, CancelledOpenChoosersHideTheStatusWindowAgain) {
    struct Case {
        const char* entry;
        const char* status;
    };
    const Case cases[] = {{"导入配置", "准备开始导入配置，\n请稍候。。。 @247"}, {"恢复重要数据", "正在启动恢复程序，\n请稍候。。。 @247"}};
    for (const Case& c : cases) {
        choices.clear();
        choose(c.entry);
        ASSERT_TRUE(archive_session().pump_until([&] { return archive_session().posted.size() == 2; })) << c.entry;
        EXPECT_EQ(archive_session().posted, (std::vector<std::string>{c.status, "hide"}));
        ASSERT_EQ(choices.size(), 1u);
        EXPECT_FALSE(choices[0].save);
        EXPECT_FALSE(migrate_status_window().window->shown());
    }
}

TEST_F(ArchiveMenu, OpenChoosersHaveOneLineTitlesAndTheStatusPanelShowsTheInstruction) {
    struct Case {
        const char* entry;
        const char* title;
        const char* shown;
    };
    const Case cases[] = {
        {"恢复重要数据", "从备份文件中恢复重要数据。备份文件名通常包含backup字样。",
         "从备份文件中恢复重要数据。\n备份文件名通常包含backup字样。"},
        {"导入配置", "从导出文件中导入所有数据，包括连接档案、触发器、定时器、别名和全局变量。导出的文件名通常包含export字样。",
         "从导出文件中导入所有数据，包括连接档案、触发器、定时器、别名和全局变量。\n导出的文件名通常包含export字样。"},
    };
    std::vector<std::string> shown_while_choosing;
    set_file_chooser([&](const FileChoice& choice) -> Result<std::optional<std::string>> {
        choices.push_back(choice);
        const MigrateStatusWindow& status = migrate_status_window();
        shown_while_choosing.push_back(status.window->visible() ? status.label->label() : "");
        return std::optional<std::string>();
    });
    for (const Case& c : cases) {
        choices.clear();
        shown_while_choosing.clear();
        choose(c.entry);
        ASSERT_TRUE(archive_session().pump_until([&] { return archive_session().posted.size() == 2; })) << c.entry;
        ASSERT_EQ(choices.size(), 1u);
        EXPECT_EQ(choices[0].title, c.title);
        EXPECT_FALSE(std::ranges::any_of(choices[0].title, [](unsigned char b) { return b < 0x20 || b == 0x7f; }));
        EXPECT_EQ(shown_while_choosing, std::vector<std::string>{c.shown});
        EXPECT_FALSE(migrate_status_window().window->shown());
    }
}

TEST_F(ArchiveMenu, AChosenExportTargetStartsTheJob) {
    testkit::TempDir dir;
    answer = std::optional<std::string>((dir / "导出 文件.zip").string());
    choose("导出配置");
    // The job posts "100%" as it starts and again as its last progress, once the file is in
    // place; progress texts of its steps come between.
    const auto& posted = archive_session().posted;
    ASSERT_TRUE(archive_session().pump_until([&] {
        return fs::exists(dir / "导出 文件.zip") && posted.size() > 1 && posted.back() == "导出: 100%";
    })) << testing::PrintToString(posted);
    EXPECT_EQ(posted.at(0), "导出: 100%");
    EXPECT_EQ(std::string(main.progress_label->label()), "导出: 100%");
}

TEST_F(ArchiveMenu, AFailedChooserStartsNothing) {
    answer = fail("no display");
    choose("导入配置");
    ASSERT_TRUE(archive_session().pump_until([&] { return !choices.empty(); }));
    archive_session().pump_for(700ms);
    EXPECT_EQ(archive_session().posted, std::vector<std::string>{"准备开始导入配置，\n请稍候。。。 @247"});
}

TEST_F(ArchiveMenu, ExplanationShowsInTheSharedInformationWindow) {
    on_menu_item(archive_session().context, "备份说明");
    const fsw::InfoWin* info = fsw::shared_info_win();
    ASSERT_NE(info, nullptr);
    EXPECT_TRUE(info->window->shown());
    EXPECT_EQ(std::string(info->window->label()), "备份说明");
    EXPECT_EQ((std::pair{info->window->w(), info->window->h()}), (std::pair{800, 400}));
    EXPECT_TRUE(std::string(info->text_box->label()).starts_with("1. 备份重要数据，"));
    info->window->hide();
}

TEST_F(ArchiveMenu, StatusWindowIsARoundedPanelInTheMainWindowAndKeepsItsColour) {
    dov::send_ui_message(dov::ui::MigrateStatus{"导入: 100%", std::nullopt});
    archive_session().pump_until([] { return migrate_status_window().window && migrate_status_window().window->visible(); });
    const MigrateStatusWindow& status = migrate_status_window();
    ASSERT_NE(status.window, nullptr);
    EXPECT_EQ(status.window->window(), main.main_window);
    EXPECT_EQ((std::vector{status.window->x(), status.window->y(), status.window->w()}),
              (std::vector{(main.main_window->w() - 600) / 2, (main.main_window->h() - 200) / 2, 600}));
    EXPECT_EQ(status.window->color(), 247u);
    EXPECT_EQ(std::string(status.label->label()), "导入: 100%");

    struct Step {
        dov::UiMessage message;
        Fl_Color colour;
        bool shown;
    };
    const Step steps[] = {
        {dov::ui::MigrateStatus{"启动恢复程序失败！", 172}, 172, true},
        {dov::ui::MigrateStatus{"导入: 11%", std::nullopt}, 172, true},
        {dov::ui::HideMigrateStatus{}, 172, false},
        {dov::ui::MigrateStatus{"导入数据已完成，\n请重启应用！", 127}, 127, true},
    };
    for (const Step& step : steps) {
        handle_ui_message(archive_session().context, step.message);
        EXPECT_EQ(status.window->color(), step.colour);
        EXPECT_EQ(status.window->visible() != 0, step.shown);
    }
    testkit::pump_for(200ms);
    const fs::path shot = testkit::screenshot(*main.main_window, "archive_status_window");
    const int left = status.window->x(), top = status.window->y();
    EXPECT_EQ(testkit::pixel_at(shot, left + 300, top + 5), 0xBFFF3Fu) << "colour 127 inside";
    EXPECT_NE(testkit::pixel_at(shot, left + 1, top + 1), 0xBFFF3Fu) << "the corner is cut";
}

}  // namespace
}  // namespace orvane
