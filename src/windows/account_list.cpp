#include "windows/account_list.hpp"

#include "windows/build_steps.hpp"
#include "widgets/long_text_input.hpp"

#include "platform/label_text.hpp"
#include "platform/work_area.hpp"

#include <FL/Fl.H>
#include <FL/fl_draw.H>

namespace orvane {

namespace {

constexpr Fl_Color kWindowColor = 54;
constexpr Fl_Color kListButtonColor = 53;

// A dashed grey line across the middle of the box, nothing else.
class SeparatorBox : public Fl_Box {
public:
    using Fl_Box::Fl_Box;
    void draw() override {
        fl_color(39);
        fl_line_style(FL_DASH, 1);
        fl_line(x() + 1, y() + h() / 2, x() + w() - 1, y() + h() / 2);
        fl_line_style(FL_SOLID);
    }
};

Fl_Button* list_button(int y, const char* label, const char* tooltip, Fl_Color label_color) {
    auto* button = new Fl_Button(725, y, 72, 50, label);
    button->tooltip(tooltip);
    button->color(kListButtonColor);
    button->labelcolor(label_color);
    return button;
}

template <class Input>
Input* form_field(int x, int y, int w, const char* label, const char* tooltip) {
    auto* input = new Input(x, y, w, 30, label);
    input->tooltip(tooltip);
    return input;
}

Fl_Value_Input* number_field(int x, int y, int w, const char* label, const char* tooltip, double min,
                             double max, double step, double value) {
    auto* input = form_field<Fl_Value_Input>(x, y, w, label, tooltip);
    input->bounds(min, max);
    input->step(step);
    input->value(value);
    return input;
}

Fl_Round_Button* timer_radio(int x, const char* label, const char* tooltip) {
    auto* radio = new Fl_Round_Button(x, 585, 80, 30, label);
    radio->tooltip(tooltip);
    radio->type(FL_RADIO_BUTTON);
    radio->down_box(FL_ROUND_DOWN_BOX);
    radio->when(FL_WHEN_CHANGED);
    return radio;
}

void build_list_row(AccountListUi& ui) {
    ui.list_row = build::flex(Flex::ROW, 5, 5, 835, 350, {.gap = 5, .color = kWindowColor, .no_label = true});
    ui.table_column = build::flex(Flex::COLUMN, 5, 5, 750, 350, {.color = kWindowColor});
    ui.account_table = account_table_new(5, 5, 750, 350);
    AccountTableWidget& table = *ui.account_table.table;
    table.tooltip("请从列表中选择帐号。鼠标双击或选中后按Enter键直接登陆。");
    table.color(kWindowColor);
    table.labeltype(FL_NO_LABEL);
    table.scrollbar_size(10);
    ui.table_column->resizable(&table);
    ui.table_column->end();

    ui.list_buttons = new Fl_Pack(760, 5, 80, 350);
    ui.list_buttons->type(Fl_Pack::VERTICAL);
    ui.list_buttons->color(kWindowColor);
    ui.list_buttons->labeltype(FL_NO_LABEL);
    ui.list_buttons->spacing(50);
    new Fl_Box(725, 10, 80, 20);
    ui.add_button = list_button(25, "@+", "新增帐号信息，保存在本地。", 4);
    ui.add_button->labeltype(FL_EMBOSSED_LABEL);
    ui.copy_button = list_button(95, nullptr, "复制选中的账号信息，直到点击登录或保存按钮时才会保存在本地缓存中。", 44);
    ui.delete_button = list_button(165, "@line", "从本地缓存中删除选中的帐号。", 1);
    ui.delete_button->labeltype(FL_EMBOSSED_LABEL);
    ui.list_buttons->end();
    ui.list_row->end();
}

void icon_spacer(int y) {
    auto* spacer = new Fl_Box(5, y, 128, 56);
    spacer->labeltype(FL_NO_LABEL);
}

void build_icon_column(AccountListUi& ui) {
    Flex* column = build::flex(Flex::COLUMN, 5, 375, 128, 240, {.no_label = true});
    icon_spacer(375);
    ui.icon_box = new Fl_Box(5, 431, 128, 128);
    ui.icon_box->align(FL_ALIGN_INSIDE);
    icon_spacer(559);
    column->end();
    build::fix(*column, {{1, 128}});
}

void build_form_group(AccountListUi& ui) {
    ui.form_group = new Fl_Group(135, 375, 583, 240);
    ui.form_group->color(kListButtonColor);
    ui.form_group->labeltype(FL_NO_LABEL);

    auto* server_address_input = form_field<Fl_Input>(240, 375, 180, "* 服务器地址：",
                                                      "域名或IPv4地址，例如“mud.example.net”。必填项。");
    server_address_input->labelfont(1);
    server_address_input->textfont(13);
    auto* server_port_input =
        number_field(510, 375, 70, "* 端口：", "服务器端口，例如“8081”。必填项。", 23, 65535, 1, 23);
    server_port_input->labelfont(1);
    auto* copy_mark = new Fl_Box(660, 375, 30, 30);
    copy_mark->tooltip("这是复制的账号信息，尚未保存。");
    copy_mark->hide();

    ui.username_input = form_field<Fl_Input>(240, 410, 180, "账号名：", "希望在登录时自动输入的账号名。");
    ui.username_input->align(132);
    ui.username_input->textfont(13);
    ui.password_input =
        form_field<Fl_Input>(510, 410, 180, "密码：", "希望在登录时自动输入的密码。密码不能脱离账号单独保存。");
    ui.password_input->type(FL_SECRET_INPUT);
    ui.uname_prompt_input = form_field<Fl_Input>(240, 445, 180, "账号提示符：",
                                                 "登录账号提示模式，若已保存账号且匹配该提示模式时将自动输入账号。\n"
                                                 "例如，“^ 请输入账号名：$”。\n"
                                                 "在每次连线中，自动输入账号的行为只会触发一次。");
    ui.uname_prompt_input->textfont(13);
    ui.pass_prompt_input = form_field<Fl_Input>(510, 445, 180, "密码提示符：",
                                                "输入密码提示模式，若已保存密码且匹配该模式则自动输入密码。\n"
                                                "例如“^密码：$ ”。\n"
                                                "在每次连线中，自动输入密码的行为只会触发一次。");
    ui.pass_prompt_input->textfont(13);
    ui.login_suc_prompt_input = form_field<Fl_Input>(240, 480, 180, "登录成功提示：",
                                                     "登录成功后服务器给出的提示信息匹配模式。\n"
                                                     "输入内容按正则表达式处理，例如“^Last login:.+”。\n"
                                                     "该模式匹配后关闭自动登录检测器，并为开启定时器服务提供支持。");
    ui.login_suc_prompt_input->labelfont(1);
    ui.login_suc_prompt_input->textfont(13);
    ui.cache_size_input = number_field(510, 480, 180, "缓存大小：",
                                       "设置接收信息的缓存大小，超出缓存范围的旧数据将被丢弃。\n"
                                       "查找功能只在缓存中进行查找。该设置在新建页签时生效。",
                                       1, 65535, 1, 1000);
    ui.description_input = form_field<LongTextInput<Fl_Input>>(240, 515, 400, "帐号描述：", "简要描述账号信息。");
    ui.description_input->type(FL_MULTILINE_INPUT);
    ui.config_version_choice = form_field<Fl_Choice>(240, 550, 180, "配置文件版本：",
                                                     "默认使用最近保存的版本。\n"
                                                     "版本以保存时间进行编号。");
    ui.config_version_choice->color(kWindowColor);
    ui.config_version_choice->down_box(FL_BORDER_BOX);
    ui.config_version_choice->when(FL_WHEN_NOT_CHANGED | FL_WHEN_RELEASE);

    ui.profile_input = new_hint_input(510, 550, 180, 30);
    set_hint_label(ui.profile_input, "别名：|自动生成或手动输入");
    Fl_Input& profile = *ui.profile_input.input;
    profile.tooltip("唯一性别名，用于简化当前账号的描述信息，若未设置则会自动生成。");
    profile.labelfont(2);
    profile.labelsize(12);
    profile.labelcolor(24);
    profile.textfont(2);
    profile.textsize(12);

    auto* max_config_versions_input = number_field(240, 585, 60, "保留版本数：",
                                                   "当前账号最多保留的配置文件版本数量。\n"
                                                   "程序会自动清理超出限制数量的、最久远的那些旧版本数据。\n"
                                                   "保留较少的历史版本数据可加快存取配置文件的速度。",
                                                   3, 1000, 10, 100);

    Flex* timer_row = build::flex(Flex::ROW, 320, 585, 250, 30,
                                  {.gap = 5, .margins = {{85, 0, 0, 0}}, .color = kWindowColor, .box = FL_FLAT_BOX},
                                  "定时器服务：");
    timer_row->align(FL_ALIGN_INSIDE | FL_ALIGN_LEFT);
    auto* timers_on_login_button = timer_radio(405, "登录",
                                               "登录成功时开启定时器服务。\n"
                                               "仅当“登录成功提示”信息正确匹配时才有效。");
    auto* timers_off_button = timer_radio(490, "关闭", "不开启定时器服务。");
    timers_off_button->value(1);
    timer_row->end();

    ui.triggers_check = new Fl_Check_Button(600, 585, 90, 30, "触发器服务");
    ui.triggers_check->tooltip("连接成功后开启触发器服务。");
    ui.triggers_check->down_box(FL_DOWN_BOX);
    ui.triggers_check->when(FL_WHEN_CHANGED);
    ui.form_group->end();
    ui.address_input = server_address_input;
    ui.port_input = server_port_input;
    ui.copied_mark = copy_mark;
    ui.max_versions_input = max_config_versions_input;
    ui.timers_on_login_radio = timers_on_login_button;
    ui.timers_off_radio = timers_off_button;
}

void build_connect_pack(AccountListUi& ui) {
    auto* connect_pack = new Fl_Pack(720, 375, 120, 240);
    connect_pack->type(Fl_Pack::VERTICAL);
    connect_pack->color(kWindowColor);
    connect_pack->spacing(10);
    ui.close_on_login_check = new Fl_Check_Button(645, 365, 120, 30, "登录时关闭账号列表");
    ui.close_on_login_check->color(kWindowColor);
    ui.close_on_login_check->down_box(FL_DOWN_BOX);
    ui.close_on_login_check->labelsize(11);
    ui.close_on_login_check->value(1);
    ui.connect_button = new Fl_Button(645, 405, 120, 100, "@+9->|");
    ui.connect_button->tooltip("准备好了吗？出发！\nCtrl+Enter");
    ui.connect_button->shortcut(FL_CTRL + FL_Enter);
    ui.connect_button->color(kListButtonColor);
    ui.connect_button->labeltype(FL_SHADOW_LABEL);
    ui.connect_button->labelsize(32);
    ui.connect_button->labelcolor(2);
    ui.save_button = new Fl_Button(655, 535, 80, 64, "@+9filesave");
    ui.save_button->tooltip("保存当前帐号的变更信息。\nCtrl+S");
    ui.save_button->shortcut(FL_CTRL + 's');
    ui.save_button->color(kListButtonColor);
    ui.save_button->labeltype(FL_SHADOW_LABEL);
    connect_pack->resizable(ui.connect_button);
    connect_pack->end();
    ui.action_pack = connect_pack;
}

}  // namespace

// While it lives the toolkit's scrollbar size is the table's own.
class ScrollbarSizeScope {
public:
    explicit ScrollbarSizeScope(int pixels) : saved_(Fl::scrollbar_size()) {
        if (pixels > 0) Fl::scrollbar_size(pixels);
    }
    ~ScrollbarSizeScope() { Fl::scrollbar_size(saved_); }
    ScrollbarSizeScope(const ScrollbarSizeScope&) = delete;
    ScrollbarSizeScope& operator=(const ScrollbarSizeScope&) = delete;

private:
    int saved_;
};

AccountTableWidget::AccountTableWidget(int x, int y, int w, int h, const char* label)
    : Fl_Table(x, y, w, h, label) {}

void AccountTableWidget::scrollbar_size(int pixels) {
    scrollbar_size_ = pixels;
    resize(x(), y(), w(), h());
    redraw();
}

void AccountTableWidget::resize(int x, int y, int w, int h) {
    ScrollbarSizeScope scope(scrollbar_size_);
    Fl_Table::resize(x, y, w, h);
}

void AccountTableWidget::draw() {
    ScrollbarSizeScope scope(scrollbar_size_);
    Fl_Table::draw();
}

int AccountTableWidget::handle(int event) {
    if (event == FL_KEYBOARD && Fl::event_key() == FL_Tab) {
        const int step = Fl::event_state(FL_SHIFT) ? -1 : 1;
        if (move_cursor(0, step)) return 1;
    }
    return Fl_Table::handle(event);
}

void AccountTableWidget::draw_cell(TableContext context, int row, int col, int x, int y, int w, int h) {
    if (drawer_) drawer_(*this, context, row, col, x, y, w, h);
}

AccountTable account_table_new(int x, int y, int w, int h, const char* label) {
    // No rows until the stored accounts are read: a click before that picks no account.
    AccountTable out{std::make_shared<AccountList>(), new AccountTableWidget(x, y, w, h, label)};
    AccountTableWidget& table = *out.table;
    const int widths[] = {200, 60, 150, 210, 150, 150};
    table.cols(6);
    table.rows(0);
    for (int c = 0; c < 6; ++c) table.col_width(c, widths[c]);
    table.row_header(1);
    table.row_header_width(20);
    table.col_header(1);
    table.row_resize(1);
    table.col_resize(1);
    table.when(FL_WHEN_RELEASE);
    table.end();
    return out;
}

AccountListUi build_account_list_window() {
    AccountListUi ui;
    ui.account_window = build::window(686, 476, 1100, 620, "账号列表",
                                      {.resizable = true, .modal = true, .color = kWindowColor,
                                       .min_size = std::pair{500, 310}});
    Flex* outer = build::flex(Flex::ROW, 0, 0, 1100, 620, {.gap = 5, .margins = {{5, 5, 5, 5}}, .no_label = true});
    Flex* left = build::flex(Flex::COLUMN, 5, 5, 835, 610, {.color = kWindowColor, .no_label = true});
    build_list_row(ui);
    new SeparatorBox(5, 355, 835, 20);
    Flex* form_row = build::flex(Flex::ROW, 5, 375, 835, 240, {.gap = 2, .color = kWindowColor});
    build_icon_column(ui);
    build_form_group(ui);
    build_connect_pack(ui);
    form_row->end();
    build::fix(*ui.list_row, {{1, 80}});
    build::fix(*form_row, {{0, 128}, {2, 120}});
    left->end();

    Flex* templates = build::flex(Flex::COLUMN, 845, 5, 250, 610,
                                  {.gap = 5, .margins = {{2, 18, 2, 2}}, .color = 52, .box = FL_THIN_UP_BOX},
                                  "连接模板");
    templates->align(FL_ALIGN_INSIDE | FL_ALIGN_TOP);
    ui.template_browser = new Fl_Browser(848, 24, 244, 588);
    ui.template_browser->type(FL_HOLD_BROWSER);
    show_lines_plain(*ui.template_browser);
    ui.template_browser->color(kWindowColor);
    ui.template_browser->labeltype(FL_NO_LABEL);
    ui.template_browser->when(FL_WHEN_CHANGED | FL_WHEN_NOT_CHANGED);
    ui.template_browser->textsize(18);
    templates->end();

    build::fix(*left, {{1, 20}, {2, 240}});
    build::fix(*outer, {{1, 250}});
    ui.account_window->end();
    show_in_work_area(*ui.account_window);
    return ui;
}

}  // namespace orvane
