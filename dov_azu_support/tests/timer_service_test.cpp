#include "dov_azu_support/lua_functions/global_vars_table.hpp"
#include "dov_azu_support/script_runner/timer_service.hpp"
#include "dov_azu_support/ui_message.hpp"
#include "platform/log.hpp"
#include "platform/record_id.hpp"
#include "platform/runtime.hpp"
#include "support/runner_fixture.hpp"
#include "testkit/child_test.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <future>
#include <thread>

#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>

namespace dov {
namespace {

using namespace std::chrono_literals;
using db::TimerType;


struct TimerSpec {
    using Ms = std::optional<std::uint64_t>;
    TimerSpec(std::string name, std::string action, std::optional<TimerType> type = TimerType::Repeat,
              Ms delay = 0, Ms interval = 1, Ms duration = {}, Ms max_times = {}, std::uint8_t enable = 1)
        : name(std::move(name)), action(std::move(action)), type(type), delay(delay),
          interval(interval), duration(duration), max_times(max_times), enable(enable) {}
    std::string name;
    std::string action;
    std::optional<TimerType> type;
    Ms delay, interval, duration, max_times;
    std::uint8_t enable;
};

db::TimerGroupItem group(std::string name, std::uint8_t enable, const std::vector<TimerSpec>& specs) {
    db::TimerGroupItem item;
    item.group = db::new_timer_group(1, std::move(name), enable);
    for (const auto& spec : specs) {
        auto timer = db::new_timer_info(1, std::nullopt, spec.name, spec.action, spec.type,
                                        spec.interval, spec.enable);
        timer.delay = spec.delay;
        timer.duration = spec.duration;
        timer.max_times = spec.max_times;
        item.timers.push_back(std::move(timer));
    }
    return item;
}

class TimerServiceTest : public testing::RunnerTest {
protected:
    TimerServiceTest() : RunnerTest(78, 2) {}

    void send(ControlMessage message) { ASSERT_TRUE(send_control_message(std::move(message))); }
    void use(std::vector<db::TimerGroupItem> groups) {
        replace_shared_lists(*runner, db::VersionPackage{std::move(groups), {}});
    }
    void switch_service(bool on) {
        send(control::ToggleTimerService{tab, on});
        wait_for_state(on);
    }
    void control(const std::string& key, RunControl control) {
        send(control::ControlRunningTimer{tab, key, control});
    }

    // Takes what the UI got: texts shown in the tab, service states posted.
    void collect() {
        while (auto message = ui.try_take()) {
            if (auto* items = std::get_if<ui::DisplayItems>(&*message); items && items->tab_id == tab) {
                texts.push_back(std::get<vistra::packet::Data>(items->packets.at(0)).item->text);
            } else if (auto* state = std::get_if<ui::TimerServiceState>(&*message)) {
                EXPECT_EQ(state->key, account);
                states.push_back(state->running);
            }
        }
    }
    bool wait_until(const std::function<bool()>& done) {
        return eventually([&] {
            collect();
            return done();
        });
    }
    void wait_for_state(bool on) {
        ASSERT_TRUE(wait_until([&] { return !states.empty() && states.back() == on; })) << on;
    }
    bool shown(const std::string& text) {
        return std::find(texts.begin(), texts.end(), text) != texts.end();
    }
    std::optional<RunControl> entry(const std::string& key) { return runner->run_controls->get(key); }
    // A machine that ended by itself is forgotten after a quiet second.
    bool wait_forgotten(const std::string& key) { return wait_until([&] { return !entry(key); }); }
    std::vector<std::string> shown_after(std::chrono::milliseconds settle) {
        std::this_thread::sleep_for(settle);
        texts.clear();
        collect();
        return texts;
    }
    std::optional<std::uint8_t> timer_enable(std::size_t group_index, std::size_t timer_index) {
        std::shared_lock lock(runner->package->mutex);
        return runner->package->package.timer_groups.at(group_index).timers.at(timer_index).enable;
    }
    std::optional<std::uint8_t> group_enable(std::size_t group_index) {
        std::shared_lock lock(runner->package->mutex);
        return runner->package->package.timer_groups.at(group_index).group->enable;
    }

    std::vector<std::string> texts;
    std::vector<bool> states;
};

const std::string run_failure = "2执行脚本失败，运行时错误：\"[string \\\"timer@g@t\\\"]:1: bad\"\r\n";

TEST_F(TimerServiceTest, MachinesEndAtTheirLimits) {
    struct Case {
        const char* what;
        TimerSpec timer;
        std::string text;
        std::size_t fewest, most;
    };
    const Case cases[] = {
        {"run limit", {"t", R"(echo("run"))", TimerType::Repeat, 0, 1, {}, 3}, "run", 3, 3},
        {"failed runs count", {"t", R"(error("bad"))", TimerType::Repeat, 0, 1, {}, 3}, run_failure, 3, 3},
        {"time limit", {"t", R"(echo("run"))", TimerType::Repeat, 0, 50, 300}, "run", 1, 7},
        // The first run is due 0.5 s before the limit and the second 0.4 s after it: a busy
        // machine's late start still falls on the right side of it.
        {"time limit before the second run", {"t", R"(echo("run"))", TimerType::Repeat, 100, 900, 600},
         "run", 1, 1},
        {"time limit within the delay", {"t", R"(echo("run"))", TimerType::Repeat, {}, 1, 500}, "run", 0, 0},
        {"once", {"t", R"(echo("run"))", TimerType::Once, 0, 1, {}, {}}, "run", 1, 1},
        {"once that does not compile", {"t", "x = = 1", TimerType::Once}, "", 0, 0},
    };
    for (const auto& c : cases) {
        texts.clear();
        use({group("g", 1, {c.timer})});
        switch_service(true);
        ASSERT_TRUE(wait_forgotten("timer@g@t")) << c.what;
        collect();
        EXPECT_GE(texts.size(), c.fewest) << c.what;
        EXPECT_LE(texts.size(), c.most) << c.what;
        for (const auto& text : texts) EXPECT_EQ(text, c.text) << c.what;
        switch_service(false);
    }
}

TEST_F(TimerServiceTest, WaitsBeyondTheClocksRangeNeverComeDue) {
    constexpr std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
    struct Case {
        const char* what;
        TimerSpec timer;
        bool runs_first;
    };
    const Case cases[] = {
        {"interval", {"t", R"(echo("run"))", TimerType::Repeat, 0, 10'000'000'000'000ull}, true},
        {"largest interval", {"t", R"(echo("run"))", TimerType::Repeat, 0, most}, true},
        {"largest delay", {"t", R"(echo("run"))", TimerType::Repeat, most, 1}, false},
        {"largest delay once", {"t", R"(echo("run"))", TimerType::Once, most}, false},
    };
    for (const auto& c : cases) {
        texts.clear();
        use({group("g", 1, {c.timer})});
        switch_service(true);
        if (c.runs_first) { ASSERT_TRUE(wait_until([&] { return shown("run"); })) << c.what; }
        EXPECT_EQ(shown_after(300ms), std::vector<std::string>{}) << c.what << ": came due again";
        EXPECT_EQ(entry("timer@g@t"), RunControl::Continue) << c.what;
        switch_service(false);
        EXPECT_TRUE(wait_forgotten("timer@g@t")) << c.what;
    }
}

TEST_F(TimerServiceTest, EndedTimersAreForgottenWhileTheChannelIsBusy) {
    use({group("g", 1, {{"t", R"(echo("run"))", TimerType::Once, 0}})});
    switch_service(true);
    ASSERT_TRUE(wait_until([&] { return shown("run"); }));
    // Remote watch sends on every chunk: the runner never sees a quiet second.
    const auto deadline = std::chrono::steady_clock::now() + testing::patience;
    while (entry("timer@g@t") && std::chrono::steady_clock::now() < deadline) {
        send(control::LuaExecuteResult{});
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_FALSE(entry("timer@g@t"));
}

TEST_F(TimerServiceTest, PauseHoldsATimerUntilItContinues) {
    use({group("g", 1, {{"t", R"(n = (n or 0) + 1 echo(tostring(n)))", TimerType::Repeat, 0, 20}})});
    switch_service(true);
    ASSERT_TRUE(wait_until([&] { return shown("2"); }));

    control("timer@g@t", RunControl::Pause);
    ASSERT_TRUE(wait_until([&] { return entry("timer@g@t") == RunControl::Pause; }));
    EXPECT_EQ(timer_enable(0, 0), 0);
    shown_after(200ms);  // a run already on its way
    EXPECT_EQ(shown_after(300ms), std::vector<std::string>{}) << "a paused timer went on";

    control("timer@g@t", RunControl::Continue);
    ASSERT_TRUE(wait_until([&] { return !texts.empty(); }));
    EXPECT_EQ(timer_enable(0, 0), 1);
    // The same machine resumed: its count goes on, it did not start again.
    EXPECT_NE(texts.front(), "1");

    control("timer@g@t", RunControl::Terminate);
    ASSERT_TRUE(wait_forgotten("timer@g@t"));
    EXPECT_EQ(shown_after(200ms), std::vector<std::string>{});
    EXPECT_EQ(timer_enable(0, 0), 0);
}

TEST_F(TimerServiceTest, OnlyEnabledTimersOfEnabledGroupsStart) {
    use({group("on", 1,
               {{"a", R"(echo("a"))", TimerType::Repeat, 0, 50},
                {"b", R"(echo("b"))", TimerType::Repeat, 0, 50, {}, {}, 0},
                {"c", " \t\n", TimerType::Repeat},
                {"d", R"(echo("d"))", std::nullopt}}),
         group("off", 0, {{"e", R"(echo("e"))", TimerType::Repeat, 0, 50}})});
    switch_service(true);
    send(control::ToggleTimerService{tab, true});  // already on: nothing
    ASSERT_TRUE(wait_until([&] { return shown("a"); }));
    for (const char* key : {"timer@on@b", "timer@on@c", "timer@on@d", "timer@off@e"}) {
        EXPECT_EQ(entry(key), std::nullopt) << key;
    }

    // A single timer of a disabled group is terminated, so not started.
    control("timer@off@e", RunControl::Continue);
    // Keys that name nothing.
    for (const char* key : {"timer@off", "Timer@off@e", "trigger@off@e", ""}) {
        control(key, RunControl::Continue);
    }
    control("timer@on@a", RunControl::Continue);  // a marker: everything before it is done
    const auto settled = shown_after(300ms);
    EXPECT_EQ(std::count(settled.begin(), settled.end(), "a"), static_cast<long>(settled.size()));
    EXPECT_EQ(entry("timer@off@e"), std::nullopt);
    EXPECT_EQ(group_enable(1), 0);

    // A whole group: its enabled timers start.
    control("timer@off@", RunControl::Continue);
    ASSERT_TRUE(wait_until([&] { return shown("e"); }));
    EXPECT_EQ(group_enable(1), 1);

    // Pausing a group pauses its enabled timers and marks it disabled.
    control("timer@on@", RunControl::Pause);
    ASSERT_TRUE(wait_until([&] { return entry("timer@on@a") == RunControl::Pause; }));
    EXPECT_EQ(entry("timer@on@b"), std::nullopt);
    EXPECT_EQ(group_enable(0), 0);
    EXPECT_EQ(states, (std::vector<bool>{true})) << "a second start posted its state";
    // The runner quits with a paused timer.
}

// Threads of this process held in the open of a FIFO that nobody opens from the other end.
int threads_in_a_fifo_open() {
    int held = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::string where;
        std::ifstream(task.path() / "wchan") >> where;
        if (where == "wait_for_partner") ++held;
    }
    return held;
}

TEST_F(TimerServiceTest, QuitWaitsForStuckMachinesByOneDeadline) {
    // Each timer is held in a call that no hook reaches: the open of a FIFO nobody writes to.
    const auto fifo = std::filesystem::temp_directory_path() / ("orvane-stuck-" + std::to_string(tab));
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string action = R"(echo("stuck") io.open(")" + fifo.string() + R"("):read("a"))";
    std::vector<TimerSpec> timers;
    for (int i = 0; i < 5; ++i) timers.push_back({"t" + std::to_string(i), action, TimerType::Once, 0});
    use({group("g", 1, timers)});
    const int in_fifo_open_before = threads_in_a_fifo_open();
    set_memory_stats_enabled(*runner, true);  // each machine's count goes as its thread ends
    switch_service(true);
    ASSERT_TRUE(wait_until([&] { return std::count(texts.begin(), texts.end(), "stuck") == 5; }));
    ASSERT_TRUE(wait_until([&] { return threads_in_a_fifo_open() >= in_fifo_open_before + 5; }));  // from the echo into the open
    const auto left_behind = abandoned_machine_threads();
    const auto quit = std::chrono::steady_clock::now();
    send(control::QuitScriptRunner{tab});
    ASSERT_EQ(runner->ended.wait_for(testing::patience), std::future_status::ready);
    EXPECT_LT(std::chrono::steady_clock::now() - quit, machine_join_limit + 1s);
    EXPECT_EQ(abandoned_machine_threads(), left_behind + 5);
    // A writer lets the machines left behind go on to their end.
    if (const int writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK); writer >= 0) close(writer);
    EXPECT_TRUE(eventually([&] { return total_lua_memory(*runner) == 0; }));
    std::filesystem::remove(fifo);
}

TEST_F(TimerServiceTest, TheStatesOfATabCountInItsOneMemoryCap) {
    const auto fill = [](const char* name, int megabytes) {
        return std::string(name) + " = string.rep(('x'):rep(1024), " + std::to_string(megabytes * 1024) + ") ";
    };
    const auto used = [&] { return runner->lua_memory->used() >> 20; };
    use({group("g", 1, {{"t", fill("held", 32) + "echo('holding') sleep(60000)", TimerType::Once, 0}})});
    switch_service(true);
    ASSERT_TRUE(wait_until([&] { return shown("holding"); }));
    EXPECT_GE(used(), 32u);
    ASSERT_TRUE(runner->script_jobs.send({"set/keep", fill("kept", 16) + "echo('kept')", std::nullopt}));
    ASSERT_TRUE(wait_until([&] { return shown("kept"); }));
    EXPECT_GE(used(), 48u);
    // The timer's memory goes back with its machine; the main machine keeps its own.
    switch_service(false);
    EXPECT_TRUE(eventually([&] { return used() < 32; }));
    EXPECT_GE(used(), 16u);
}

TEST_F(TimerServiceTest, StoppingTheServiceEndsTimersOnly) {
    use({group("g", 1, {{"t", R"(echo("timer"))", TimerType::Repeat, 0, 20}})});
    switch_service(true);
    ASSERT_TRUE(wait_until([&] { return shown("timer"); }));
    ASSERT_TRUE(runner->script_jobs.send({"set/loop", R"(
        local n = 0
        while true do
            n = n + 1
            if n % 20000 == 0 then echo("job") end
        end)", std::nullopt}));
    ASSERT_TRUE(wait_until([&] { return shown("job"); }));

    switch_service(false);
    EXPECT_EQ(entry("timer@g@t"), std::nullopt);
    shown_after(200ms);
    const auto later = shown_after(300ms);
    EXPECT_FALSE(later.empty()) << "the trigger action was stopped";
    EXPECT_EQ(std::count(later.begin(), later.end(), "timer"), 0) << "a timer went on";
    EXPECT_EQ(entry("set/loop"), RunControl::Continue);
    runner->run_controls->set("set/loop", RunControl::Terminate);
}

TEST_F(TimerServiceTest, QuickRestartLeavesNoMachineOfTheOldStart) {
    use({group("g", 1, {{"t", R"(n = (n or 0) + 1 echo(tostring(n)))", TimerType::Repeat, 0, 100}})});
    switch_service(true);
    ASSERT_TRUE(wait_until([&] { return shown("3"); }));
    const auto before = texts.size();
    send(control::ToggleTimerService{tab, false});
    send(control::ToggleTimerService{tab, true});
    ASSERT_TRUE(wait_until([&] { return states.size() == 3; }));
    const auto restarted = [&] { return std::find(texts.begin() + before, texts.end(), "1"); };
    ASSERT_TRUE(wait_until([&] { return texts.end() - restarted() >= 4; }));
    // One new machine counts from 1; an old one would go on with its own count in between.
    for (auto it = restarted() + 1; it != texts.end(); ++it) {
        EXPECT_EQ(std::stoi(*it), std::stoi(*(it - 1)) + 1) << *it;
    }
}

TEST_F(TimerServiceTest, ReloadStartsTheTimersOfTheReplacedLists) {
    use({group("g", 1, {{"a", R"(echo("a"))", TimerType::Once}})});
    send(control::ReloadVersionPackageForTimer{tab});  // while off: on after the pause
    wait_for_state(true);
    ASSERT_TRUE(wait_until([&] { return shown("a"); }));

    use({group("g", 1, {{"b", R"(echo("b"))", TimerType::Once}})});
    send(control::ReloadVersionPackageForTimer{tab});
    wait_for_state(false);
    wait_for_state(true);
    ASSERT_TRUE(wait_until([&] { return shown("b"); }));
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "a"), 1);
}

// A script that keeps the tab's whole cap: a timer that starts then and a trigger's job whose
// captures do not fit fail with the cap's error, which names it; the tab goes on.
TEST_F(TimerServiceTest, AFullTabCapIsTheErrorOfEachScriptThatNeedsMore) {
    const auto job = [&](std::string name, std::string script, std::optional<LuaMachine::Captures> captures = {}) {
        ASSERT_TRUE(runner->script_jobs.send({std::move(name), std::move(script), std::move(captures)}));
    };
    // Room for a small script is left, not for a new machine.
    job("set/hold", "kept = {} pcall(function() while true do kept = {kept, ('x'):rep(1000)} end end) "
                    "kept = kept[1][1][1][1] collectgarbage() echo('full')");
    ASSERT_TRUE(wait_until([&] { return shown("full"); }));
    const std::string full = "not enough memory（本标签页的Lua内存已满，上限 256 MiB；占用最多的脚本：set/hold 25";
    const auto failures = [&] {
        return std::count_if(texts.begin(), texts.end(), [&](const std::string& t) { return t.find(full) != std::string::npos; });
    };
    use({group("g", 1, {{"t", "echo('ran')", TimerType::Once, 0}})});
    switch_service(true);
    EXPECT_TRUE(wait_until([&] { return failures() == 1; }));
    job("set/capture", "echo(#...)", LuaMachine::Captures{{std::string(1 << 20, 'c')}});
    EXPECT_TRUE(wait_until([&] { return failures() == 2; }));

    job("set/hold", "kept = nil collectgarbage() echo('freed')");
    ASSERT_TRUE(wait_until([&] { return shown("freed"); }));
    job("set/capture", "local c = ... echo(#c[1][1])", LuaMachine::Captures{{std::string(1 << 20, 'c')}});
    EXPECT_TRUE(wait_until([&] { return shown("1048576"); }));
    EXPECT_FALSE(shown("ran"));
    switch_service(false);
}

TEST_F(TimerServiceTest, ChangedGlobalFunctionsReachTheNextRun) {
    const auto define = [](db::VarType type, std::string value) {
        auto& table = global_var_table();
        std::unique_lock lock(table.mutex);
        auto& var = table.vars["timer_test_f"];
        var.var_type = type;
        var.var_value = std::move(value);
    };
    const auto shown_since = [&](std::size_t from, const std::string& text) {
        return std::find(texts.begin() + static_cast<long>(from), texts.end(), text) != texts.end();
    };
    use({group("g", 1, {{"t", R"(echo(tostring(timer_test_f and timer_test_f())))", TimerType::Repeat, 0, 20}})});
    switch_service(true);
    ASSERT_TRUE(wait_until([&] { return shown("nil"); }));

    define(db::VarType::Function, "  return 'new'\n");
    send(control::GlobalVarChanged{"timer_test_f"});
    ASSERT_TRUE(wait_until([&] { return shown("new"); }));

    // Other kinds are read with get: the machine's global stays as it was.
    define(db::VarType::String, "text");
    send(control::GlobalVarChanged{"timer_test_f"});
    const auto after_string = texts.size();
    EXPECT_TRUE(wait_until([&] { return texts.size() > after_string + 3; }));
    EXPECT_EQ(texts.back(), "new");

    {
        auto& table = global_var_table();
        std::unique_lock lock(table.mutex);
        table.vars.erase("timer_test_f");
    }
    send(control::GlobalVarChanged{"timer_test_f"});
    const auto after_delete = texts.size();
    ASSERT_TRUE(wait_until([&] { return shown_since(after_delete, "nil"); }));
}

// From now on no thread of the process makes a thread or a process: the system answers as it
// does past a task limit. For a process of its own only.
bool forbid_new_tasks() {
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, 0),  // seccomp_data::nr, the call's number
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_clone3, 2, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_clone, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EAGAIN),
    };
    sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_TSYNC, &program) == 0;
}

TEST_F(TimerServiceTest, DISABLED_ThreadsTheSystemWillNotMake) {
    use({group("g", 1, {{"a", R"(echo("ran"))"}, {"b", R"(echo("ran"))"}})});
    (void)orvane::log::get("test");  // its writer thread, which a client starts with its first window
    ASSERT_TRUE(runner->script_jobs.send({"set/up", R"(echo("up"))", std::nullopt}));
    ASSERT_TRUE(wait_until([&] { return shown("up"); }));  // the main machine's thread is there
    texts.clear();
    ASSERT_TRUE(forbid_new_tasks());
    switch_service(true);
    const std::string why = "Resource temporarily unavailable";
    const std::vector<std::string> failed = {"\r\n定时器 timer@g@a 无法启动：" + why + "\r\n",
                                             "\r\n定时器 timer@g@b 无法启动：" + why + "\r\n"};
    ASSERT_TRUE(wait_until([&] { return texts.size() >= failed.size(); }));
    EXPECT_EQ(texts, failed);
    EXPECT_FALSE(entry("timer@g@a"));
    // The tab's scripts go on.
    ASSERT_TRUE(runner->script_jobs.send({"set/alive", R"(echo("alive"))", std::nullopt}));
    EXPECT_TRUE(wait_until([&] { return shown("alive"); }));
    // A runner that cannot start says so in its tab, and takes no job.
    auto other = start_script_runner(account, tab, prepare_runner_handles().command_sender, package,
                                           triggers_on, make_flag(false));
    EXPECT_EQ(other.ended.wait_for(testing::patience), std::future_status::ready);
    EXPECT_TRUE(wait_until([&] {
        return shown("\r\n本标签页的脚本运行服务已停止，不再运行脚本：无法启动触发器线程：" + why + "\r\n");
    }));
    EXPECT_FALSE(other.script_jobs.send({"set/none", R"(echo("none"))", std::nullopt}));
}

TEST(TimerThreads, ATimerWhoseThreadCannotBeMadeIsThatTimersErrorAndTheTabGoesOn) {
    // The leak check at the end of the process needs a thread of its own.
    const char* asan = std::getenv("ASAN_OPTIONS");
    EXPECT_TRUE(testkit::run_test_in_child(
        "TimerServiceTest", "DISABLED_ThreadsTheSystemWillNotMake",
        {"ASAN_OPTIONS=" + (asan ? std::string(asan) + ":" : std::string()) + "detect_leaks=0"}));
}

TEST(TimerKey, PartsAndForms) {
    EXPECT_EQ(timer_key("g", "t"), "timer@g@t");
    EXPECT_EQ(timer_key("g", ""), "timer@g@");
    struct Case {
        const char* key;
        std::optional<TimerKeyParts> parts;
    };
    const Case cases[] = {
        {"timer@g@t", TimerKeyParts{"g", "t"}},
        {"timer@g@", TimerKeyParts{"g", ""}},
        {"timer@@", TimerKeyParts{"", ""}},
        {"timer@g@t@more", TimerKeyParts{"g", "t"}},
        {"timer@g", std::nullopt},
        {"Timer@g@t", std::nullopt},
        {"timer", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_timer_key(c.key), c.parts) << c.key;
}

}  // namespace
}  // namespace dov
