#include "archives/archive_menu.hpp"

#include "archives/migrate.hpp"
#include "archives/status_window.hpp"
#include "widgets/confirm.hpp"
#include "widgets/notice.hpp"

#include "dov_azu_support/ui_message.hpp"
#include "fltk_simple_widgets/info_win.hpp"
#include "platform/date_time.hpp"
#include "platform/known_folders.hpp"
#include "platform/log.hpp"

#include <FL/Fl.H>
#include <FL/Fl_Native_File_Chooser.H>
#include <FL/Fl_Tabs.H>

#include <string>
#include <vector>

namespace orvane {

namespace {

constexpr const char* kArchiveMenuLog = "orvane::menu_bar";
constexpr double kDelay = 0.5;
constexpr vistra::Color kStatusColour = 247;

constexpr const char* kExplanation =
    "1. 备份重要数据，是指将Orvane应用运行过程中产生的重要的数据文件，一起备份到一个压缩文件中。\n\n"
    "2. 恢复重要数据，是指从一个Orvane的备份文件中恢复所有的运行时数据，恢复过程会覆盖已有的数据文件！\n\n"
    "3. 导出配置，是指从应用缓存中导出所有的连接档案、触发器、定时器、别名和全局变量，是个抽取数据的过程。\n\n"
    "4. 导入配置，是指从已有的导出文件中读取所有的连接档案、触发器、定时器、别名和全局变量，合并到当前应用缓存中。\n\n"
    "备份与恢复适用于保存某个时间点的数据，并在需要的时候恢复到该时间点的数据状态。\n\n"
    "导出与导入适用于不同的电脑或操作系统之间同步最新用户数据的情况。\n"
    "比如有两台电脑，需要同步最新的应用配置。\n\n"
    "在恢复和导入操作的全过程中，请勿连接任何档案。\n"
    "在备份和导出时，请勿执行重要的或危险的任务，也不要编辑定时器、触发器等。\n\n"
    "备份和导出的执行进度，将在应用底部状态栏显示。";

Result<std::optional<std::string>> native_choice(const FileChoice& choice) {
    Fl_Native_File_Chooser chooser;
    chooser.type(choice.save ? Fl_Native_File_Chooser::BROWSE_SAVE_FILE : Fl_Native_File_Chooser::BROWSE_FILE);
    chooser.title(choice.title.c_str());
    chooser.filter("*.zip");
    const std::string folder = documents_folder().string();
    chooser.directory(folder.c_str());
    if (choice.preset_name) chooser.preset_file(choice.preset_name->c_str());
    switch (chooser.show()) {
        case 0: return std::optional<std::string>(chooser.filename());
        case 1: return std::optional<std::string>();
        default: return fail(chooser.errmsg() ? chooser.errmsg() : "");
    }
}

FileChooser& file_chooser() {
    static FileChooser chooser;
    return chooser;
}

// A one-shot timeout on the UI thread.
void after_delay(std::function<void()> action) {
    auto* held = new std::function<void()>(std::move(action));
    Fl::add_timeout(kDelay, [](void* data) {
        std::unique_ptr<std::function<void()>> run(static_cast<std::function<void()>*>(data));
        (*run)();
    }, held);
}

void post_status(const char* text) { dov::send_ui_message(dov::ui::MigrateStatus{text, kStatusColour}); }

// Tabs stay open: a warning over the selected one, and the flow ends.
void guard_open_tabs(Fl_Tabs* tab_strip, const char* text) {
    after_delay([tab_strip, text] {
        if (Fl_Widget* selected = tab_strip->value()) show_notice(text, NoticeKind::Warning, selected);
    });
}

bool has_tabs(Fl_Tabs* tab_strip) { return tab_strip && tab_strip->children() > 0; }

void choose_and_start(const FileChoice& choice, void (*start)(std::string), bool cancel_hides_status) {
    const FileChooser& chooser = file_chooser();
    auto chosen = chooser ? chooser(choice) : native_choice(choice);
    if (!chosen) {
        log::get(kArchiveMenuLog)->error("选择文件失败：{}", chosen.error().message);
        return;
    }
    if (!*chosen) {
        if (cancel_hides_status) dov::send_ui_message(dov::ui::HideMigrateStatus{});
        return;
    }
    start(std::move(**chosen));
}

void confirm_then(const char* text, Fl_Window* main_window, std::function<void()> on_confirmed) {
    confirm_with_enter(text, main_window, [on_confirmed = std::move(on_confirmed)](bool confirmed) {
        if (confirmed) on_confirmed();
    });
}

}  // namespace

void set_file_chooser(FileChooser chooser) { file_chooser() = std::move(chooser); }

std::string default_archive_name(std::string_view prefix, std::time_t at) {
    return std::string(prefix) + local_time_text(at, "%Y-%m-%d_%H-%M-%S") + ".zip";
}

void show_archive_explanation() {
    fsw::show_info(-30, 105, 800, 400, "备份说明", kExplanation, nullptr, std::nullopt, FL_ALIGN_LEFT);
}

void confirm_backup(Fl_Window* main_window) {
    confirm_then("备份数据时，请勿执行重要的或危险的任务，\n也不要编辑定时器、触发器等。", main_window,
                 [] { after_delay(choose_backup_target); });
}

void confirm_export(Fl_Window* main_window) {
    confirm_then("导出配置时，请勿执行重要的或危险的任务，\n也不要编辑定时器、触发器等。", main_window,
                 [] { after_delay(choose_export_target); });
}

void confirm_restore(Fl_Window* main_window, Fl_Tabs* tab_strip) {
    confirm_then("在恢复数据全过程中，请勿连接任何档案！", main_window, [tab_strip] {
        if (has_tabs(tab_strip)) {
            guard_open_tabs(tab_strip, "请关闭所有连接窗口后再执行恢复操作！");
            return;
        }
        post_status("正在启动恢复程序，\n请稍候。。。");
        after_delay(choose_restore_source);
    });
}

void confirm_import(Fl_Window* main_window, Fl_Tabs* tab_strip) {
    confirm_then("在导入操作全过程中，请勿连接任何档案！\n强烈建议先备份再导入！！！", main_window,
                 [tab_strip] { on_import_confirmed(tab_strip); });
}

void on_import_confirmed(Fl_Tabs* tab_strip) {
    if (has_tabs(tab_strip)) {
        guard_open_tabs(tab_strip, "请关闭所有连接窗口后再执行导入操作！");
        return;
    }
    post_status("准备开始导入配置，\n请稍候。。。");
    after_delay(choose_import_source);
}

void choose_backup_target() {
    choose_and_start({"请指定备份文件", true, default_archive_name("orvane_backup_", std::time(nullptr))},
                     start_backup, false);
}

void choose_export_target() {
    choose_and_start({"请指定导出文件", true, default_archive_name("orvane_export_", std::time(nullptr))},
                     start_export, false);
}

namespace {

// A title is one line (a line break shows as a box there): the title holds the instruction's
// sentences side by side, and the status panel, open behind the chooser, shows them line by line.
void choose_with_instruction(const std::vector<std::string>& instruction, void (*start)(std::string)) {
    std::string title, lines;
    for (const std::string& sentence : instruction) {
        title += sentence;
        lines += (lines.empty() ? "" : "\n") + sentence;
    }
    show_migrate_status(lines, std::nullopt);
    Fl::flush();
    choose_and_start({title, false, std::nullopt}, start, true);
}

}  // namespace

void choose_restore_source() {
    choose_with_instruction({"从备份文件中恢复重要数据。", "备份文件名通常包含backup字样。"}, start_restore);
}

void choose_import_source() {
    choose_with_instruction({"从导出文件中导入所有数据，包括连接档案、触发器、定时器、别名和全局变量。",
                             "导出的文件名通常包含export字样。"},
                            start_import);
}

}  // namespace orvane
