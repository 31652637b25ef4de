#include "dov_azu_support/db_support/database.hpp"

namespace dov::db {

// Each text: one comment line, then one statement. The first two bring files of earlier
// releases up to date and fail harmlessly on every other start.
const std::array<std::string_view, 14> SCHEMA_SCRIPTS = {
    "-- 删除账号表中的密码列\r\n"
    "alter table account_info drop column password",

    "-- 账号描述列改名\r\n"
    "alter table account_info rename column desc to description",

    "-- 账号信息\r\n"
    "create table if not exists account_info (\n"
    "    id int primary key not null, -- 主键\n"
    "    cache_size int not null, -- 接收缓存大小\n"
    "    server_address text not null, -- 服务器地址\n"
    "    server_port int not null, -- 服务器端口\n"
    "    profile text not null unique, -- 配置名称\n"
    "    ctime text not null, -- 创建时间\n"
    "    utime text not null, -- 更新时间\n"
    "    login_count int not null, -- 登录次数\n"
    "    username text, -- 账号\n"
    "    uname_prompt text, -- 账号提示\n"
    "    pass_prompt text, -- 密码提示\n"
    "    login_suc_prompt text, -- 登录成功提示\n"
    "    description text, -- 描述\n"
    "    config_version int, -- 当前配置版本\n"
    "    max_config_versions int not null, -- 最多保留的配置版本数\n"
    "    toggle_timers int not null, -- 定时器服务：0 关闭，1 连接后开启，2 登录后开启\n"
    "    toggle_triggers int not null, -- 触发器服务：0 关闭，1 连接后开启\n"
    "    default_font text -- 默认字体\n"
    ")",

    "-- 脚本版本记录\r\n"
    "create table if not exists config_version (\n"
    "    id int primary key not null, -- 主键\n"
    "    a_id int not null, -- 账号ID\n"
    "    ctime text not null, -- 生成时间，与同一版本中的定时器组和触发器组的生成时间保持一致。\n"
    "    ver_name text -- 自定义版本名称\n"
    ")",

    "-- 触发器表达式\r\n"
    "create table if not exists trigger_expression (\n"
    "    id int primary key not null, -- 主键\n"
    "    a_id int not null, -- 账号ID\n"
    "    trg_id int not null, -- 所属触发器ID\n"
    "    expr_order int not null, -- 表达式顺序，从 0 开始\n"
    "    expr_name text not null, -- 表达式名称\n"
    "    expr text not null, -- 表达式\n"
    "    enable int not null, -- 是否启用\n"
    "    ctime text not null, -- 创建时间（版本键）\n"
    "    enhanced int not null, -- 增强脚本\n"
    "    require_captures int not null, -- 脚本是否需要捕获的分组\n"
    "    effects int not null, -- 文字效果\n"
    "    color int, -- 文字颜色\n"
    "    bg_color int, -- 背景颜色\n"
    "    size int, -- 字号\n"
    "    strong int, -- 粗体\n"
    "    blink int, -- 闪烁\n"
    "    underline int, -- 下划线\n"
    "    test_sample text -- 测试样本\n"
    ")",

    "-- 触发器\r\n"
    "create table if not exists trigger_info (\n"
    "    id int primary key not null, -- 主键\n"
    "    a_id int not null, -- 账号ID\n"
    "    s_id int not null, -- 所属触发器组ID\n"
    "    trg_name text not null, -- 触发器名称\n"
    "    trg_order int not null, -- 组内顺序，从 0 开始\n"
    "    result_combine_type int not null, -- 表达式结果的合并方式\n"
    "    enable int not null, -- 是否启用\n"
    "    ctime text not null, -- 创建时间（版本键）\n"
    "    pre_match int not null, -- 匹配阶段\n"
    "    action text, -- 匹配成功时执行的脚本\n"
    "    fail_action text, -- 匹配失败时执行的脚本\n"
    "    integration_sample text -- 集成测试样本\n"
    ")",

    "-- 触发器匹配阶段列改名\r\n"
    "alter table trigger_info rename column pre_match to after_decoded",

    "-- 触发器组\r\n"
    "create table if not exists trigger_set (\n"
    "    id int primary key not null, -- 主键\n"
    "    a_id int not null, -- 账号ID\n"
    "    set_name text not null, -- 组名称\n"
    "    set_order int not null, -- 组顺序，从 0 开始\n"
    "    exec_type int not null, -- 执行方式：0 顺序，1 并发\n"
    "    enable int not null, -- 是否启用\n"
    "    ctime text not null -- 创建时间（版本键）\n"
    ")",

    "-- 定时器\r\n"
    "create table if not exists timer_info (\n"
    "    id int primary key not null, -- 主键\n"
    "    a_id int not null, -- 账号ID\n"
    "    g_id int not null, -- 所属定时器组ID\n"
    "    name text not null, -- 定时器名称\n"
    "    timer_type text not null, -- 定时器类型\n"
    "    duration int, -- 时间限制\n"
    "    delay int, -- 启动延迟\n"
    "    interval int, -- 执行间隔\n"
    "    max_times int, -- 最多执行次数\n"
    "    cron text, -- 定时表达式\n"
    "    enable int not null, -- 是否启用\n"
    "    ctime text not null, -- 创建时间（版本键）\n"
    "    ord int not null, -- 组内顺序，从 0 开始\n"
    "    action text -- 脚本\n"
    ")",

    "-- 定时器组\r\n"
    "create table if not exists timer_group_info (\n"
    "    id int primary key not null, -- 主键\n"
    "    a_id int not null, -- 账号ID\n"
    "    group_name text not null, -- 组名称\n"
    "    enable int not null, -- 是否启用\n"
    "    ctime text not null, -- 创建时间（版本键）\n"
    "    ord int not null -- 组顺序\n"
    ")",

    "-- 账号字体配置\r\n"
    "create table if not exists account_font_config (\n"
    "    id int primary key not null, -- 账号ID\n"
    "    mp_font_name text, -- 主面板字体\n"
    "    mp_font_size int, -- 主面板字号\n"
    "    cmd_font_name text, -- 命令输入字体\n"
    "    cmd_font_size int, -- 命令输入字号\n"
    "    cmd_font_color text, -- 命令输入文字颜色\n"
    "    cmd_bg_color text -- 命令输入背景颜色\n"
    ")",

    "-- 全局变量\r\n"
    "create table if not exists global_var (\n"
    "    id int primary key not null, -- 主键\n"
    "    var_type text not null, -- 变量类型\n"
    "    var_name text unique not null, -- 变量名\n"
    "    var_value text not null, -- 变量值\n"
    "    ctime text not null, -- 创建时间\n"
    "    utime text not null -- 更新时间\n"
    ")",

    "-- 命令别名\r\n"
    "create table if not exists cmd_alias (\n"
    "    id int primary key not null, -- 主键\n"
    "    a_id int not null, -- 账号ID\n"
    "    alias_name text not null, -- 别名\n"
    "    alias_value text not null, -- 别名代表的命令\n"
    "    utime text not null, -- 更新时间\n"
    "    unique (a_id, alias_name)\n"
    ")",

    "",
};

}  // namespace dov::db
