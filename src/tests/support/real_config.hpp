#pragma once
// A stored configuration of real size for tests and benchmarks, written straight into a
// database file that has the program's schema.
#include "platform/date_time.hpp"

#include <SQLiteCpp/SQLiteCpp.h>

#include <filesystem>
#include <string>
#include <string_view>

namespace orvane::test_data {

// A configuration of real size: `triggers` triggers in each of `versions` saved versions, each
// trigger with one or two expressions, every column filled.
inline void seed_versions(const std::filesystem::path& database, int triggers, int versions) {
    const std::string now = orvane::format_date_time(orvane::now_local());
    const std::string script = R"(
        insert into account_info values (1, 1000, 'mud.example', 4000, '档案', ?1, ?1, 3, 'u', 'name:', 'pass:', 'ok',
                                         '说明', 1, 100, 1, 1, ' 楷体|KaiTi');
        with recursive v(n) as (select 0 union all select n + 1 from v where n + 1 < ?3)
        insert into config_version select 1000000 + n, 1, ?1, '版本' || n from v;
        with recursive s(n) as (select 0 union all select n + 1 from s where n + 1 < ?3 * 10)
        insert into trigger_set select 2000000 + n, 1, '组' || n, n % 10, n % 2, 1, ?1 from s;
        with recursive t(n) as (select 0 union all select n + 1 from t where n + 1 < ?2 * ?3)
        insert into trigger_info select 10000000 + n, 1, 2000000 + n / 100, '触发器' || n, n % 100, n % 3, 1, ?1, n % 2,
            'local hp = tonumber(get_var("hp")) or 0' || char(10) || 'if hp < ' || n || ' then send("eat ' || n ||
            '") end -- 吃东西', 'send("look")', '你的气血：' || n || ' / 1000 "引号" \ 反斜杠' from t;
        insert into trigger_expression select id + 10000000, 1, id, 0, '表达式', '^你的气血：(\d+) / (\d+)$', 1, ?1, 0, 1,
            7, 1, 2, 14, 0, 1, 0, '你的气血：5 / 1000' from trigger_info;
        insert into trigger_expression select id + 20000000, 1, id, 1, '第二', '(?<n>\w+)', 1, ?1, 1, 0, 0, 3, 4, 12, 1,
            0, 1, '' from trigger_info where id % 4 = 0;
        with recursive g(n) as (select 0 union all select n + 1 from g where n + 1 < 200)
        insert into timer_group_info select 30000000 + n, 1, '定时组' || n, 1, ?1, n % 10 from g;
        insert into timer_info select id + 1000000, 1, id, '定时器', 'Repeat', 10, 1, 5, 100, '*/5 * * * *', 1, ?1, 0,
            'send("hp")' from timer_group_info;
        with recursive x(n) as (select 0 union all select n + 1 from x where n + 1 < 300)
        insert into global_var select 40000000 + n, 'String', 'var' || n, '值' || n, ?1, ?1 from x;
        with recursive x(n) as (select 0 union all select n + 1 from x where n + 1 < 300)
        insert into cmd_alias select 50000000 + n, 1, 'al' || n, 'kill ' || n, ?1 from x;
    )";
    SQLite::Database sql(database.string(), SQLite::OPEN_READWRITE);
    sql.exec("begin");
    std::string_view rest = script;
    for (std::size_t end; (end = rest.find(";\n")) != std::string_view::npos; rest.remove_prefix(end + 2)) {
        SQLite::Statement statement(sql, std::string(rest.substr(0, end)));
        statement.bind(1, now);
        if (statement.getBindParameterCount() >= 2) statement.bind(2, triggers);
        if (statement.getBindParameterCount() >= 3) statement.bind(3, versions);
        statement.exec();
    }
    sql.exec("commit");
}

}  // namespace orvane::test_data
