#include "dov_azu_support/regex.hpp"
#include "dov_azu_support/script_runner/lua_machine.hpp"
#include "editors/editor_trial_run.hpp"

#include <FL/Fl.H>

#include <nlohmann/json.hpp>

#include <chrono>
#include <shared_mutex>

// The editor headers bring in X11 macros.
#include "editors/trigger_trial_run.hpp"
#include "editors/editor_throttle.hpp"

namespace orvane {

namespace db = dov::db;
using namespace std::chrono_literals;

namespace {

bool on(const std::optional<std::uint8_t>& flag) { return flag && *flag != 0; }

const db::TriggerItem* selected_trigger(const db::VersionPackage& package, const TriggerEditorState& state,
                                        const db::TriggerSetItem** set_out) {
    const std::uint64_t s = state.current_set_index->load(), t = state.current_trigger_index->load();
    if (s >= package.trigger_sets.size()) return nullptr;
    const auto& set = package.trigger_sets[s];
    if (t >= set.triggers.size()) return nullptr;
    *set_out = &set;
    return &set.triggers[t];
}

}  // namespace

std::optional<TestRunRequest> current_action_request(const TriggerEditorState& state) {
    if (!state.selected_trigger->load()) return std::nullopt;
    std::shared_lock lock(state.working_copy->mutex);
    const db::TriggerSetItem* set = nullptr;
    const db::TriggerItem* trigger = selected_trigger(state.working_copy->package, state, &set);
    if (!trigger || !trigger->info) return std::nullopt;
    const auto& script = state.failure_action_shown->load() ? trigger->info->fail_action : trigger->info->action;
    if (!script) return std::nullopt;
    return TestRunRequest{set->set_name, trigger->info->trg_name.value_or(trigger->name), *script, std::nullopt};
}

std::vector<ExpressionTestOutcome> evaluate_expressions_for_test(
    const std::vector<db::TriggerExpressionEntity>& expressions, const std::string& text) {
    std::vector<ExpressionTestOutcome> outcomes;
    for (const auto& e : expressions) {
        ExpressionTestOutcome outcome;
        if (!on(e.enable)) {
            outcome.kind = ExpressionOutcomeKind::Skipped;
            outcomes.push_back(outcome);
            continue;
        }
        auto regex = dov::Regex::compile(e.expr.value_or(""), on(e.enhanced) ? dov::RegexEngine::Extended
                                                                              : dov::RegexEngine::Plain);
        if (regex && on(e.require_captures)) {
            (void)regex->for_each_match(text, [&](const dov::RegexMatch& match) {
                for (std::size_t g = 0; g < match.groups.size(); ++g) {
                    outcome.captures.emplace_back(match.group(text, g).value_or(""));
                }
            });
            outcome.kind = outcome.captures.empty() ? ExpressionOutcomeKind::NotMatched : ExpressionOutcomeKind::Captures;
        } else if (regex && regex->find(text)) {
            outcome.kind = ExpressionOutcomeKind::Matched;
        }
        outcomes.push_back(std::move(outcome));
    }
    return outcomes;
}

bool merge_outcomes(const std::vector<ExpressionTestOutcome>& outcomes, std::uint8_t mode) {
    auto any = [&](auto pick) { return std::any_of(outcomes.begin(), outcomes.end(), pick); };
    auto matched = [](const ExpressionTestOutcome& o) {
        return o.kind == ExpressionOutcomeKind::Captures || o.kind == ExpressionOutcomeKind::Matched;
    };
    auto failed = [](const ExpressionTestOutcome& o) { return o.kind == ExpressionOutcomeKind::NotMatched; };
    switch (mode) {
        case 1: return any(matched);
        case 2: return any(failed);
        case 3: return !any(matched);
        default: return !any(failed);
    }
}

void run_action_test(const TriggerEditorState& state) {
    flush_staged_texts(state);  // a test right after typing runs what was typed
    auto request = current_action_request(state);
    if (!request || !throttle_pass(state.editor_id, 100ms)) return;
    start_test_run(state, std::move(*request));
}

void test_trigger_merge(const TriggerEditorState& state) {
    flush_staged_texts(state);
    Fl_Text_Buffer* shown = state.ui->merge_result_display->buffer();
    std::optional<TestRunRequest> request;
    {
        std::shared_lock lock(state.working_copy->mutex);
        const db::TriggerSetItem* set = nullptr;
        const db::TriggerItem* trigger = selected_trigger(state.working_copy->package, state, &set);
        const bool any_enabled = trigger && std::any_of(trigger->expressions.begin(), trigger->expressions.end(),
                                                        [](const auto& e) { return on(e.enable); });
        const auto& sample = trigger && trigger->info ? trigger->info->integration_sample : std::nullopt;
        const bool has_sample = sample && sample->find_first_not_of(" \t\r\n\f\v") != std::string::npos;
        if (!any_enabled || !trigger->info || !has_sample) {
            shown->text("触发器无效！");
            return;
        }
        const auto mode = trigger->info->result_combine_type.value_or(0);
        const auto outcomes = evaluate_expressions_for_test(trigger->expressions, *sample);
        const bool success = merge_outcomes(outcomes, mode < 4 ? mode : 0);
        std::vector<std::vector<std::string>> data;
        for (const auto& o : outcomes) data.push_back(o.kind == ExpressionOutcomeKind::Captures ? o.captures : std::vector<std::string>{});
        lock.unlock();
        request = current_action_request(state);
        if (!request) return;
        std::shared_lock again(state.working_copy->mutex);
        const db::TriggerItem* now = selected_trigger(state.working_copy->package, state, &set);
        if (!now || !now->info) return;
        request->script = (success ? now->info->action : now->info->fail_action).value_or("");
        // Texts that are no valid UTF-8 have no JSON form: the display then stays as it was.
        std::optional<std::string> json;
        try {
            json = nlohmann::json(data).dump(2);
        } catch (const nlohmann::json::exception&) {
        }
        request->data = std::move(data);
        if (json) {
            shown->text(("合并匹配结果完成，开始调用" + std::string(success ? "成功" : "失败") + "脚本！传入数据为：\n" + *json).c_str());
        }
    }
    start_test_run(state, std::move(*request));
}

namespace {

// The run's thread.
void run_trigger_test(TestRunRequest request, TestRunHandles handles, dov::SharedFlag session_on) {
    run_editor_test(
        EditorTestRun{
            .chunk_name = request.trigger_name,
            .script = std::move(request.script),
            .argument = request.data.value_or(dov::LuaMachine::Captures{}),
            .start_line = "开始测试脚本：" + request.set_name + "/" + request.trigger_name + "\n",
            .error_prefix = "测试脚本出错：",
            .end_line = "测试结束！\n",
            .failure_log_target = std::nullopt,
            .handles = std::move(handles),
        },
        std::move(session_on));
}

}  // namespace

void start_test_run(const TriggerEditorState& state, TestRunRequest request) {
    const dov::ScriptRunner runner = state.tab->runner();
    start_editor_test_run(
        TestRunHandles{
            .log = state.ui->test_log,
            .control = state.test_run_control,
            .under_way = state.test_runs,
            .api = dov::LuaApiContext{state.tab->account_id, runner.tab_id, runner.command_sender, runner.package,
                                      dov::make_flag(false)},
        },
        [request = std::move(request)](TestRunHandles handles, dov::SharedFlag session_on) mutable {
            run_trigger_test(std::move(request), std::move(handles), std::move(session_on));
        });
}

void stop_test_run(const TriggerEditorState& state) { stop_editor_test_runs(*state.test_run_control); }

}  // namespace orvane
