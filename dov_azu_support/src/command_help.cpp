#include "dov_azu_support/command_help.hpp"

#include <nlohmann/json.hpp>

#include "dov_azu_support/ui_message.hpp"

namespace dov {

namespace {

constexpr std::string_view help_document = R"json([
{"name":"#","desc":"例1：'#w;2e', 例2：'#w;#2e'，两个例子效果相同。实际输入时没有首尾单引号。\n在命令行输入以 '#' 开头的命令，表示执行命令序列。\n以 ';' 分隔序列中的每个子命令，每个子命令可以添加数字前缀表示重复次数。\n例如：'#w;2e;n'，将会顺序执行 1次 'w' ，2次 'e' 和 1次 'n' 。"},
{"name":"@","desc":"例1：'@dz'，例2：'@dz dazuo 10'，例3：'@t0 #/timers 健康,true;/timer 健康,定时喝水,true'。实际输入时没有首尾单引号。\n在命令行输入以 '@' 开头的命令，表示使用别名或设置并使用别名。例如：'@w1 xue guxu for force 2'，表示为命令'xue guxu for force 2'设置别名'w1'，同时发出命令'xue guxu for force 2'。每次设置都会使别名指代最新的命令。设置过的别名，再次使用时只需要输入别名即可，例如：'@w1'。\n如果仅输入 '@' 则列出所有的别名。\n别名可以引用命令序列和内置命令。\n例如：'@t0 #/timers 健康,true;/timer 健康,定时喝水,true'，表示设置和执行别名't0'，'t0'引用命令序列'/timers 健康,true'和'/timer 健康,定时喝水,true'。"},
{"name":"/?","desc":"例1：'/? @'，例2：'/? #'，例3：'/? /timers'。实际输入时没有首尾单引号。\n在命令行输入以 '/?' 开头的命令，表示打印内置命令的帮助信息。例如：'/? #'，表示列出内置命令'#'的帮助信息。"},
{"name":"/","desc":"例1：'/echo 123'，例2：'/get my_name'。实际输入时没有首尾单引号。\n调用内置函数或命令。\n如果仅仅输入 '/' 则列出所有的内置命令。"},
{"name":"/tm","desc":"例1：'/tm false,健康'，例2：'/tm true,健康,定时喝水'。实际输入时没有首尾单引号。\n启用或禁用定时器。参数之间使用半角逗号\",\"或全角逗号\"，\"分隔。\n参数1，表示启用或禁用操作。\n参数2，表示定时器组名。\n参数3，可选，表示定时器名。\n如果仅提供定时器组名，则仅对组执行启用或禁用操作。\n如果提供了组名和定时器名，则对具体的定时器执行启用或禁用操作。\n如果是启用定时器操作，则会自动启用定时器所在的组。\n操作结果不会保存(✖\uFE0F)到磁盘缓存。"},
{"name":"/trg","desc":"例1：'/trg true,个人状态,饿了'，例2：'/trg false,练功修炼'。实际输入时没有首尾单引号。\n启用或禁用触发器/集合。参数之间使用半角逗号\",\"或全角逗号\"，\"分隔。\n参数1，表示启用或禁用。\n参数2，表示触发器集合名。\n参数3，可选，表示触发器名。\n如果仅提供集合名，则仅对集合执行启用或禁用操作。\n如果提供了集合名和触发器名，则对集合中的触发器进行启用或禁用操作。\n如果是启用触发器操作，则启用触发器的同时会自动启用所在的集合。\n操作结果不会保存(✖\uFE0F)磁盘缓存。"},
{"name":"/debug","desc":"例1：'/debug hello mud!'，例2：'/debug hello ${my_name}'。实际输入时没有首尾单引号。\n显示字符串内容，附加时间前缀。\n字符串中可以嵌入全局变量名，变量名格式为${VAR_NAME}。"},
{"name":"/echo","desc":"例1：'/echo hello mud!'，例2：'/echo hello ${my_name}'。实际输入时没有首尾单引号。\n显示字符串内容。\n字符串中可以嵌入全局变量名，变量名格式为${VAR_NAME}。"},
{"name":"/get","desc":"例1：'/get my_name'。实际输入时没有首尾单引号。\n显示全局变量值。\n如果仅仅输入 '/get' 则列出所有的用户级全局变量。"},
{"name":"/set","desc":"例1：'/set my_name = \"张无忌\"'，例2：'/set max_hp = 500'。实际输入时没有首尾单引号。\n设置全局变量。\n操作结果会保存(✔\uFE0F)到磁盘缓存。"},
{"name":"/rm_alias","desc":"例1：'/rm_alias dz'。实际输入时没有首尾单引号。\n删除别名。"}
])json";

// The "/" list is fixed and not taken from the table.
constexpr std::string_view command_names[] = {"#",    "@",    "/debug",    "/echo", "/get",
                                              "/set", "/rm_alias", "/tm", "/trg"};

constexpr vistra::Color green = 63;
constexpr vistra::Color yellow = 95;
constexpr vistra::Font bold_screen_font = 14;
constexpr std::int32_t title_size = 32;

vistra::DisplayItem title_item(std::string text) {
    auto item = vistra::new_text_item(std::move(text));
    item.fg_color = green;
    item.custom_color = true;
    item.font = bold_screen_font;
    item.size = title_size;
    item.custom_font = true;
    return item;
}

vistra::DisplayItem text_item(std::string text) {
    auto item = vistra::new_text_item(std::move(text));
    item.fg_color = yellow;
    item.custom_color = true;
    return item;
}

orvane::Result<CmdHelp> entry_from_json(const nlohmann::json& json) {
    if (json.is_array() && json.size() == 2 && json[0].is_string() && json[1].is_string())
        return CmdHelp{json[0].get<std::string>(), json[1].get<std::string>()};
    if (json.is_object() && json.contains("name") && json.contains("desc") &&
        json["name"].is_string() && json["desc"].is_string())
        return CmdHelp{json["name"].get<std::string>(), json["desc"].get<std::string>()};
    return orvane::fail("帮助条目格式错误: " + json.dump());
}

std::string padded_name(std::string_view name) {
    std::string text = " " + std::string(name);
    // Width counts characters, as the names are ASCII.
    if (name.size() < 6) text.append(6 - name.size(), ' ');
    return text + " ";
}

}  // namespace

orvane::Result<std::vector<CmdHelp>> parse_command_help(std::string_view json) {
    const auto document = nlohmann::json::parse(json, nullptr, false);
    if (document.is_discarded() || !document.is_array()) return orvane::fail("帮助文档不是 JSON 数组");
    std::vector<CmdHelp> entries;
    for (const auto& element : document) {
        auto entry = entry_from_json(element);
        if (!entry) return orvane::fail(std::move(entry).error());
        entries.push_back(std::move(entry).value());
    }
    return entries;
}

const std::map<std::string, std::string>& command_help_table() {
    static const std::map<std::string, std::string> table = [] {
        std::map<std::string, std::string> built;
        if (auto entries = parse_command_help(help_document))
            for (auto& entry : *entries) built[std::move(entry.name)] = std::move(entry.desc);
        return built;
    }();
    return table;
}

std::vector<vistra::DisplayItem> command_help_items(const std::optional<std::string>& topic) {
    std::vector<vistra::DisplayItem> items;
    if (!topic) {
        items.push_back(text_item("\n可用的内置命令：\n"));
        for (const auto name : command_names) items.push_back(title_item(padded_name(name)));
    } else if (topic->empty()) {
        items.push_back(vistra::new_text_item("\n"));
        for (const auto& [name, desc] : command_help_table()) {
            items.push_back(title_item(" " + name + " : "));
            items.push_back(text_item(desc + "\n\n"));
        }
    } else if (const auto found = command_help_table().find(*topic); found != command_help_table().end()) {
        items.push_back(title_item("\n " + *topic + " : "));
        items.push_back(text_item(found->second + "\n\n"));
    }
    return items;
}

void print_command_help(const std::optional<std::string>& topic, std::uint64_t tab_id) {
    auto items = command_help_items(topic);
    if (items.empty()) return;
    ui::DisplayCommandOutput output;
    output.tab_id = tab_id;
    for (auto& item : items) output.packets.push_back(vistra::data_packet(std::move(item)));
    send_ui_message(std::move(output));
}

}  // namespace dov
