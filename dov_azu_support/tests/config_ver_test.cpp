#include "dov_azu_support/db_support/config_ver.hpp"
#include "dov_azu_support/db_support/import_defaults.hpp"

#include "support/db_fixture.hpp"

namespace dov::db {
namespace {

constexpr std::string_view version_tables[] = {"timer_info", "timer_group_info", "trigger_expression",
                                               "trigger_info", "trigger_set", "config_version"};

TimerInfoEntity timer(std::int64_t a_id, std::string name, std::uint8_t ord) {
    auto t = new_timer_info(a_id, std::nullopt, std::move(name), "echo('" + std::to_string(ord) + "')",
                            TimerType::Repeat, 500, 1);
    t.ord = ord;
    return t;
}

TimerGroupItem group(std::int64_t a_id, std::string name, std::uint8_t ord,
                     std::vector<TimerInfoEntity> timers) {
    TimerGroupItem item{a_id, std::nullopt, new_timer_group(a_id, std::move(name), 1), std::move(timers)};
    item.group->ord = ord;
    return item;
}

TriggerItem trigger(std::int64_t a_id, std::string name, std::uint8_t order, std::size_t expressions) {
    auto info = new_trigger_info(a_id, std::nullopt, name, order, 1, "cmd('x')", 1);
    auto item = new_trigger_item(a_id, info.id, std::nullopt, std::move(name));
    for (std::size_t i = 0; i < expressions; ++i) {
        auto order_i = static_cast<std::uint8_t>(i);
        item.expressions.push_back(
            new_trigger_expression(a_id, info.id, order_i, "^e" + std::to_string(i), 1, "e" + std::to_string(i)));
    }
    item.info = std::move(info);
    return item;
}

TriggerSetItem trigger_set(std::int64_t a_id, std::string name, std::uint8_t order,
                           std::vector<TriggerItem> triggers) {
    auto set = new_trigger_set(a_id, name, order, 0, 1);
    return {a_id, std::move(set), std::move(name), order, std::move(triggers)};
}

// Two groups (one empty), three sets (one empty), a trigger without expressions.
VersionPackage sample_package(std::int64_t a_id) {
    VersionPackage package;
    auto first = timer(a_id, "t0", 0);
    first.cron = "*/5";
    auto second = timer(a_id, "t1", 1);
    second.delay.reset();
    second.interval.reset();
    package.timer_groups = {group(a_id, "g0", 0, {first, second}), group(a_id, "g1", 1, {})};
    package.trigger_sets = {
        trigger_set(a_id, "s0", 0, {trigger(a_id, "a", 0, 2), trigger(a_id, "b", 1, 0)}),
        trigger_set(a_id, "s1", 1, {trigger(a_id, "c", 0, 3)}),
        trigger_set(a_id, "s2", 2, {}),
    };
    return package;
}

// Leaves what a save must carry over unchanged: no ids, links or times.
VersionPackage without_keys(VersionPackage package) {
    for (auto& item : package.timer_groups) {
        item.group_id.reset();
        item.group->id.reset();
        item.group->ctime.reset();
        for (auto& t : item.timers) t.id = t.g_id = {}, t.ctime.reset();
    }
    for (auto& set : package.trigger_sets) {
        set.set->id.reset();
        set.set->ctime.reset();
        for (auto& item : set.triggers) {
            item.trg_id = item.s_id = {};
            item.info->id = item.info->s_id = {};
            item.info->ctime.reset();
            for (auto& e : item.expressions) e.id = e.trg_id = {}, e.ctime.reset();
        }
    }
    return package;
}

// Every id of the package in tree order.
std::vector<std::int64_t> tree_ids(const VersionPackage& package) {
    std::vector<std::int64_t> ids;
    for (const auto& item : package.timer_groups) {
        ids.push_back(*item.group->id);
        for (const auto& t : item.timers) ids.push_back(*t.id);
    }
    for (const auto& set : package.trigger_sets) {
        ids.push_back(*set.set->id);
        for (const auto& item : set.triggers) {
            ids.push_back(*item.info->id);
            for (const auto& e : item.expressions) ids.push_back(*e.id);
        }
    }
    return ids;
}

class VersionStore : public testing::DbTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        account = add_account("a");
    }

    std::int64_t add_account(std::string profile) {
        std::vector<AccountInfoEntity> accounts(1);
        accounts[0].profile = std::move(profile);
        fill_account_defaults(accounts);
        auto done = Table<AccountInfoEntity>::insert_batch(db, accounts, 1);
        EXPECT_TRUE(done) << done.error().message;
        return *accounts[0].id;
    }

    std::int64_t save(const VersionPackage& package, std::int64_t a_id) {
        auto saved = save_version_package(package.timer_groups, package.trigger_sets, a_id, &db);
        EXPECT_TRUE(saved) << saved.error().message;
        return saved.value_or(0);
    }

    VersionPackage load(std::int64_t a_id, std::int64_t version_id) {
        auto loaded = load_default_version(a_id, version_id, &db);
        EXPECT_TRUE(loaded) << loaded.error().message;
        return loaded ? *loaded : VersionPackage{};
    }

    std::int64_t rows_in_versions() {
        std::int64_t total = 0;
        for (auto table : version_tables) total += count(std::string(table));
        return total;
    }

    std::int64_t account = 0;
};

TEST_F(VersionStore, RoundTripKeepsEveryFieldUnderOneKey) {
    const auto package = sample_package(account);
    auto id = save(package, account);
    auto loaded = load(account, id);

    auto expected = package;
    auto& defaulted = expected.timer_groups[0].timers[1];
    defaulted.delay = 1000;
    defaulted.interval = 60000;  // what an absent interval means, not 0
    for (auto& set : expected.trigger_sets) {
        for (auto& item : set.triggers) {
            for (auto& e : item.expressions) e.effects = 0;
        }
    }
    EXPECT_EQ(without_keys(loaded), without_keys(expected));

    // One account id and one ctime text in every row, also the account's change time.
    auto version = rows("select a_id, ctime from config_version where id = ?", {id});
    ASSERT_EQ(version.size(), 1u);
    for (auto table : version_tables) {
        EXPECT_EQ(rows("select distinct a_id, ctime from " + std::string(table)), version) << table;
    }
    EXPECT_EQ(rows("select config_version, utime from account_info where id = ?", {account}),
              std::vector{std::to_string(id) + version.front().substr(version.front().find('|'))});

    auto ids = tree_ids(loaded);
    ASSERT_EQ(ids.size(), 15u);
    EXPECT_GT(ids.front(), id);
    EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()) &&
                std::adjacent_find(ids.begin(), ids.end()) == ids.end());
    for (const auto& item : loaded.timer_groups) {
        EXPECT_EQ(item.group_id, item.group->id);
        for (const auto& t : item.timers) EXPECT_EQ(t.g_id, item.group_id);
    }
}

TEST_F(VersionStore, ResavingALoadedVersionWritesNewRowsOnly) {
    auto first_id = save(sample_package(account), account);
    auto first = load(account, first_id);
    auto second_id = save(first, account);
    auto second = load(account, second_id);

    EXPECT_EQ(load(account, first_id), first);
    EXPECT_EQ(without_keys(second), without_keys(first));
    auto old_ids = tree_ids(first), new_ids = tree_ids(second);
    for (auto id : new_ids) EXPECT_EQ(std::count(old_ids.begin(), old_ids.end(), id), 0);
    EXPECT_EQ(count("config_version"), 2);
}

TEST_F(VersionStore, EmptyPackageStillBecomesTheCurrentVersion) {
    auto id = save({}, account);
    EXPECT_EQ(rows_in_versions(), 1);
    EXPECT_EQ(rows("select config_version from account_info"), std::vector{std::to_string(id)});
    EXPECT_EQ(load(account, id), VersionPackage{});
}

TEST_F(VersionStore, FailedSaveLeavesNothingBehind) {
    auto kept = save(sample_package(account), account);
    auto before = rows_in_versions();
    auto broken = sample_package(account);
    broken.trigger_sets[1].triggers[0].expressions[2].expr_name.reset();  // not null column

    auto saved = save_version_package(broken.timer_groups, broken.trigger_sets, account, &db);
    ASSERT_FALSE(saved);
    EXPECT_NE(saved.error().message.find("NOT NULL"), std::string::npos) << saved.error().message;
    EXPECT_EQ(rows_in_versions(), before);
    EXPECT_EQ(rows("select config_version from account_info"), std::vector{std::to_string(kept)});
}

TEST_F(VersionStore, EachHalfSavesOverTheOtherHalfAsStoredNow) {
    const auto package = sample_package(account);
    auto timers = save_version_timers(package.timer_groups, account, &db);
    ASSERT_TRUE(timers) << timers.error().message;
    auto triggers = save_version_triggers(package.trigger_sets, account, &db);
    ASSERT_TRUE(triggers) << triggers.error().message;
    auto both = load(account, *triggers);
    EXPECT_EQ(without_keys(both).timer_groups, without_keys(load(account, *timers)).timer_groups);
    EXPECT_EQ(both.trigger_sets.size(), 3u);

    auto fewer_timers = save_version_timers({}, account, &db);
    ASSERT_TRUE(fewer_timers);
    auto latest = load(account, *fewer_timers);
    EXPECT_TRUE(latest.timer_groups.empty());
    EXPECT_EQ(without_keys(latest).trigger_sets, without_keys(both).trigger_sets);
}

TEST_F(VersionStore, LoadsReadWhileAWriteIsOpen) {
    auto id = save(sample_package(account), account);
    auto ctime = get_config_version(id, &db)->value().ctime;
    auto writer = db.begin();
    ASSERT_TRUE(writer);
    ASSERT_TRUE(writer->execute({"update account_info set login_count = 3 where id = ?", {account}}));
    auto by_time = load_version_package(account, *ctime, &db);
    ASSERT_TRUE(by_time) << by_time.error().message;
    EXPECT_EQ(by_time->trigger_sets.size(), 3u);
    auto by_id = load_default_version(account, id, &db);
    ASSERT_TRUE(by_id) << by_id.error().message;
    EXPECT_EQ(by_id->timer_groups.size(), 2u);
    EXPECT_TRUE(writer->commit());
}

TEST_F(VersionStore, LargeVersionsSave) {
    // More timers than one statement could bind, and triggers over several runs of rows.
    std::vector<TimerInfoEntity> timers;
    for (int i = 0; i < 18000; ++i) timers.push_back(timer(account, "t" + std::to_string(i), i % 256));
    VersionPackage package;
    package.timer_groups = {group(account, "g", 0, std::move(timers))};
    std::vector<TriggerItem> triggers;
    for (int i = 0; i < 250; ++i) triggers.push_back(trigger(account, "t" + std::to_string(i), i % 256, 1));
    package.trigger_sets = {trigger_set(account, "s", 0, std::move(triggers))};

    auto loaded = load(account, save(package, account));
    ASSERT_EQ(loaded.timer_groups.size(), 1u);
    EXPECT_EQ(loaded.timer_groups[0].timers.size(), 18000u);
    ASSERT_EQ(loaded.trigger_sets.size(), 1u);
    EXPECT_EQ(loaded.trigger_sets[0].triggers.size(), 250u);
    EXPECT_EQ(count("trigger_expression"), 250);
}

TEST_F(VersionStore, LoaderPlacesRowsByIdWhateverTheirOrder) {
    auto ctime = orvane::parse_date_time("2024-05-01T12:00:00.25+08:00").value();
    auto stamped = [&](auto record) {
        record.a_id = account;
        record.ctime = ctime;
        return record;
    };
    auto set = [&](std::int64_t id, std::uint8_t order) {
        return stamped(TriggerSetEntity{id, {}, "s" + std::to_string(id), order, 0, 1, {}});
    };
    auto info = [&](std::int64_t id, std::int64_t s_id, std::uint8_t order, std::optional<std::string> name) {
        auto t = new_trigger_info(0, s_id, "", order, 0, "", 1);
        t.id = id;
        t.trg_name = std::move(name);
        return stamped(t);
    };
    auto expr = [&](std::int64_t id, std::int64_t trg_id, std::uint8_t order) {
        auto e = new_trigger_expression(0, trg_id, order, "x", 1, "e", 0);
        e.id = id;
        return stamped(e);
    };
    // Ids fall where the orders rise.
    std::vector<TriggerSetEntity> sets{set(200, 0), set(100, 1)};
    std::vector<TriggerInfoEntity> infos{info(50, 200, 0, "a"), info(10, 200, 1, "b"), info(30, 100, 0, "c")};
    std::vector<TriggerExpressionEntity> exprs{expr(1, 10, 1), expr(2, 10, 0), expr(4, 50, 0), expr(5, 30, 0)};
    ASSERT_TRUE(Table<TriggerSetEntity>::insert_batch(db, sets, 10));
    ASSERT_TRUE(Table<TriggerInfoEntity>::insert_batch(db, infos, 10));
    ASSERT_TRUE(Table<TriggerExpressionEntity>::insert_batch(db, exprs, 10));
    std::vector<TimerGroupInfoEntity> groups{stamped(TimerGroupInfoEntity{9, {}, "g9", 1, {}, 0}),
                                             stamped(TimerGroupInfoEntity{3, {}, "g3", 1, {}, 1})};
    auto timer_of = [&](std::int64_t id, std::int64_t g_id, std::uint8_t ord) {
        auto t = stamped(timer(0, "t" + std::to_string(id), ord));
        t.id = id;
        t.g_id = g_id;
        return t;
    };
    std::vector<TimerInfoEntity> timers{timer_of(1, 3, 2), timer_of(2, 9, 1), timer_of(3, 3, 0),
                                        timer_of(4, 77, 0)};
    ASSERT_TRUE(Table<TimerGroupInfoEntity>::insert_batch(db, groups, 10));
    ASSERT_TRUE(Table<TimerInfoEntity>::insert_batch(db, timers, 10));

    auto package = load_version_package(account, ctime, &db);
    ASSERT_TRUE(package) << package.error().message;
    auto names = [](const VersionPackage& p) {
        std::string out;
        for (const auto& g : p.timer_groups) {
            out += g.group->group_name.value() + "(";
            for (const auto& t : g.timers) out += t.name.value() + " ";
            out += ") ";
        }
        for (const auto& s : p.trigger_sets) {
            out += s.set_name + "[";
            for (const auto& t : s.triggers) {
                out += t.name + ":";
                for (const auto& e : t.expressions) out += std::to_string(*e.id);
                out += " ";
            }
            out += "] ";
        }
        return out;
    };
    EXPECT_EQ(names(*package), "g9(t2 ) g3(t3 t1 ) s200[a:4 b:21 ] s100[c:5 ] ");

    auto other_text = load_version_package(account, orvane::parse_date_time("2024-05-01T04:00:00.25Z").value(), &db);
    ASSERT_TRUE(other_text);
    EXPECT_EQ(*other_text, VersionPackage{});
}

VersionPackage small_package(std::int64_t a_id) {
    VersionPackage package;
    package.timer_groups = {group(a_id, "g", 0, {timer(a_id, "t", 0)})};
    package.trigger_sets = {trigger_set(a_id, "s", 0, {trigger(a_id, "a", 0, 1)})};
    return package;
}

class VersionDeletion : public VersionStore {
protected:
    void SetUp() override {
        VersionStore::SetUp();
        for (int i = 0; i < 3; ++i) saved.push_back(save(small_package(account), account));
        other = add_account("b");
        save(small_package(other), other);
    }

    std::vector<std::int64_t> listed(std::int64_t a_id) {
        auto versions = list_versions(a_id, &db);
        EXPECT_TRUE(versions) << versions.error().message;
        std::vector<std::int64_t> ids;
        for (const auto& v : versions.value_or(std::vector<ConfigVersionEntity>{})) ids.push_back(*v.id);
        return ids;
    }

    orvane::DateTime ctime_of(std::int64_t id) {
        auto version = get_config_version(id, &db);
        EXPECT_TRUE(version && *version);
        return *(*version)->ctime;
    }

    // Rows whose version or parent row is gone.
    std::int64_t orphans() {
        std::int64_t total = 0;
        for (auto table : {"timer_info", "timer_group_info", "trigger_expression", "trigger_info", "trigger_set"}) {
            total += std::stoll(rows(std::string("select count(*) from ") + table +
                                     " r where not exists (select 1 from config_version v where "
                                     "v.a_id = r.a_id and v.ctime = r.ctime)")
                                    .front());
        }
        for (auto [child, link, parent] : {std::tuple{"timer_info", "g_id", "timer_group_info"},
                                           {"trigger_info", "s_id", "trigger_set"},
                                           {"trigger_expression", "trg_id", "trigger_info"}}) {
            total += std::stoll(rows(std::string("select count(*) from ") + child + " where " + link +
                                     " not in (select id from " + parent + ")")
                                    .front());
        }
        return total;
    }

    std::vector<std::int64_t> saved;  // oldest first
    std::int64_t other = 0;
};

TEST_F(VersionDeletion, ListsNewestFirstAndPagesOldestFirst) {
    EXPECT_EQ(listed(account), (std::vector{saved[2], saved[1], saved[0]}));
    EXPECT_TRUE(listed(account + 1000).empty());

    struct Case {
        std::uint64_t page_no, page_size;
        std::vector<std::int64_t> ids;
        std::uint64_t reported_no, reported_size;
    };
    const Case cases[] = {
        {1, 1, {saved[0]}, 1, 1},
        {0, 1, {saved[0]}, 1, 1},
        {2, 1, {saved[1]}, 2, 1},
        {2, 2, {saved[2]}, 2, 2},
        {1, 10, saved, 1, 10},
        {4, 1, {}, 4, 1},
    };
    for (const auto& c : cases) {
        auto page = config_version_page(account, c.page_no, c.page_size, &db);
        ASSERT_TRUE(page) << page.error().message;
        std::vector<std::int64_t> ids;
        for (const auto& v : page->records) ids.push_back(*v.id);
        EXPECT_EQ(ids, c.ids) << c.page_no << "/" << c.page_size;
        EXPECT_EQ(page->total, 3u);
        EXPECT_EQ(page->page_no, c.reported_no);
        EXPECT_EQ(page->page_size, c.reported_size);
    }
    auto none = config_version_page(account + 1000, 1, 1, &db);
    ASSERT_TRUE(none);
    EXPECT_EQ(none->total, 0u);
    EXPECT_TRUE(none->records.empty());
}

TEST_F(VersionDeletion, DeletesWholeVersionsAndLeavesNoOrphans) {
    auto kept = load(account, saved[1]);
    auto per_version = (rows_in_versions()) / 4;
    auto oldest = config_version_page(account, 1, 1, &db);
    ASSERT_TRUE(oldest);
    auto ctime = *oldest->records.at(0).ctime;
    ASSERT_TRUE(delete_versions(account, std::span(&ctime, 1), &db));

    EXPECT_EQ(rows_in_versions(), 3 * per_version);
    EXPECT_EQ(orphans(), 0);
    EXPECT_EQ(listed(account), (std::vector{saved[2], saved[1]}));
    EXPECT_EQ(load(account, saved[1]), kept);
    EXPECT_EQ(load(account, saved[0]), VersionPackage{});  // the account may still name it

    std::vector both{ctime_of(saved[1]), ctime_of(saved[2])};
    ASSERT_TRUE(delete_versions(account, both, &db));
    EXPECT_TRUE(listed(account).empty());
    EXPECT_EQ(rows_in_versions(), per_version);
    EXPECT_EQ(orphans(), 0);
    EXPECT_EQ(listed(other).size(), 1u);

    // Already gone: nothing matches, which is no failure.
    EXPECT_TRUE(delete_versions(account, both, &db));
    EXPECT_FALSE(delete_versions(other, {}, &db));
    EXPECT_EQ(rows_in_versions(), per_version);
}

TEST_F(VersionDeletion, FailedDeleteRollsBackTheTablesBeforeIt) {
    exec("create trigger refuse before delete on trigger_expression begin select raise(abort, 'kept'); end");
    auto before = rows_in_versions();
    auto ctime = ctime_of(saved[0]);
    auto deleted = delete_versions(account, std::span(&ctime, 1), &db);
    ASSERT_FALSE(deleted);
    EXPECT_NE(deleted.error().message.find("kept"), std::string::npos) << deleted.error().message;
    EXPECT_EQ(rows_in_versions(), before);
}

TEST_F(VersionDeletion, LoadsReadTheCallersAccount) {
    EXPECT_EQ(load(account, 0), VersionPackage{});
    EXPECT_EQ(load(account, 12345), VersionPackage{});
    EXPECT_EQ(load(other, saved[0]), VersionPackage{});
    EXPECT_EQ(load(account, saved[0]).trigger_sets.size(), 1u);
}

TEST(VersionStoreUnset, EveryOperationNamesItsStage) {
    auto now = orvane::now_local();
    auto message = [](const auto& result) { return result ? std::string("ok") : result.error().message; };
    EXPECT_EQ(message(load_version_package(1, now, nullptr)), "读取定时器时异常!");
    EXPECT_EQ(message(load_version_timers(1, now, nullptr)), "读取定时器时异常!");
    EXPECT_EQ(message(load_version_triggers(1, now, nullptr)), "读取触发器表达式时异常!");
    EXPECT_EQ(message(load_default_version(1, 7, nullptr)), "读取目标版本信息 7 时异常!");
    EXPECT_EQ(message(get_config_version(-7, nullptr)), "读取目标版本信息 -7 时异常!");
    EXPECT_EQ(message(save_version_package({}, {}, 1, nullptr)), "读取指定版本信息时异常!");
    EXPECT_EQ(message(delete_versions(1, std::span(&now, 1), nullptr)), "删除分页版本信息时异常!");
    EXPECT_EQ(message(list_versions(1, nullptr)), "读取所有版本信息时异常!");
    EXPECT_EQ(message(config_version_page(1, 1, 1, nullptr)), "读取分页版本信息时异常!");
}

}  // namespace
}  // namespace dov::db
