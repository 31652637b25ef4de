#include "platform/runtime.hpp"
#include "platform/ui_channel.hpp"

#include <cstdlib>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <utility>

#include "widgets/notice.hpp"

// The editor headers bring in X11 macros.
#include "editors/trigger_staging.hpp"

namespace orvane {

namespace db = dov::db;

namespace {

std::string staged_buffer_text(Fl_Text_Buffer& buffer) {
    char* raw = buffer.text();
    std::string text = raw;
    free(raw);
    return text;
}

// A node as it was selected: its positions, and its record's id to find it again when the tree
// moved meanwhile.
struct NodeAt {
    std::uint64_t set = 0, trigger = 0, expression = 0;
    std::optional<std::int64_t> id;
};

db::TriggerItem* trigger_at(db::VersionPackage& package, std::uint64_t set, std::uint64_t trigger) {
    auto& sets = package.trigger_sets;
    if (set >= sets.size() || trigger >= sets[set].triggers.size()) return nullptr;
    return &sets[set].triggers[trigger];
}

db::TriggerInfoEntity* find_trigger_info(db::VersionPackage& package, const NodeAt& at) {
    if (db::TriggerItem* t = trigger_at(package, at.set, at.trigger); t && t->info && t->info->id == at.id) {
        return &*t->info;
    }
    if (!at.id) return nullptr;
    for (auto& set : package.trigger_sets) {
        for (auto& trigger : set.triggers) {
            if (trigger.info && trigger.info->id == at.id) return &*trigger.info;
        }
    }
    return nullptr;
}

db::TriggerExpressionEntity* find_expression(db::VersionPackage& package, const NodeAt& at) {
    if (db::TriggerItem* t = trigger_at(package, at.set, at.trigger);
        t && at.expression < t->expressions.size() && t->expressions[at.expression].id == at.id) {
        return &t->expressions[at.expression];
    }
    if (!at.id) return nullptr;
    for (auto& set : package.trigger_sets) {
        for (auto& trigger : set.triggers) {
            for (auto& e : trigger.expressions) {
                if (e.id == at.id) return &e;
            }
        }
    }
    return nullptr;
}

NodeAt selected_positions(const TriggerEditorState& state) {
    return {state.current_set_index->load(), state.current_trigger_index->load(),
            state.current_expression_index->load(), std::nullopt};
}

// Whichever comes first writes the typed text: the delay's end (a worker) or a flush (UI thread).
class StagedText {
public:
    StagedText(TriggerEditorState state, const char* warning) : state_(std::move(state)), warning_(warning) {}

    void record(std::optional<StagedWrite> target, std::string text) {
        std::lock_guard lock(mutex_);
        pending_ = Pending{std::move(target), std::move(text)};
    }

    void write_pending() {
        std::optional<Pending> taken;
        {
            std::lock_guard lock(mutex_);
            taken = std::exchange(pending_, std::nullopt);
        }
        if (!taken) return;
        if (!taken->target) {
            if (warning_) {
                post_to_ui([window = state_.ui->window, text = std::string(warning_)] {
                    show_notice(text, NoticeKind::Warning, window);
                });
            }
            return;
        }
        std::unique_lock lock(state_.working_copy->mutex);
        (*taken->target)(state_.working_copy->package, std::move(taken->text));
    }

private:
    struct Pending {
        std::optional<StagedWrite> target;
        std::string text;
    };
    // A copy without the keep list: the list holds this object.
    TriggerEditorState state_;
    const char* warning_;
    std::mutex mutex_;
    std::optional<Pending> pending_;
};

}  // namespace

void stage_typed_text(Fl_Text_Editor& editor, const TriggerEditorState& state, StageTarget target, StagingRule rule) {
    TriggerEditorState weak = state;
    weak.keep.reset();
    auto staged = std::make_shared<StagedText>(std::move(weak), rule.warning);
    auto debouncer = std::make_shared<Debouncer<>>(runtime().executor(), rule.delay, rule.mode,
                                                   [staged] { staged->write_pending(); });
    state.keep->push_back(debouncer);
    state.flush_staged->push_back([weak_staged = std::weak_ptr(staged)] {
        if (auto alive = weak_staged.lock()) alive->write_pending();
    });
    on_callback(editor, state, [&editor, staged, debouncer, target = std::move(target)] {
        staged->record(target(), staged_buffer_text(*editor.buffer()));
        debouncer->call();
    });
}

StageTarget selected_trigger_field(const TriggerEditorState& state,
                                   std::optional<std::string> db::TriggerInfoEntity::*field) {
    return [state, field]() -> std::optional<StagedWrite> {
        if (!state.selected_trigger->load()) return std::nullopt;
        NodeAt at = selected_positions(state);
        {
            std::shared_lock lock(state.working_copy->mutex);
            const db::TriggerItem* t = trigger_at(state.working_copy->package, at.set, at.trigger);
            if (!t || !t->info) return std::nullopt;
            at.id = t->info->id;
        }
        return [at, field](db::VersionPackage& package, std::string text) {
            if (db::TriggerInfoEntity* info = find_trigger_info(package, at)) (*info).*field = std::move(text);
        };
    };
}

StageTarget selected_expression_field(const TriggerEditorState& state,
                                      std::optional<std::string> db::TriggerExpressionEntity::*field) {
    return [state, field]() -> std::optional<StagedWrite> {
        if (!state.selected_expression->load()) return std::nullopt;
        NodeAt at = selected_positions(state);
        {
            std::shared_lock lock(state.working_copy->mutex);
            const db::TriggerItem* t = trigger_at(state.working_copy->package, at.set, at.trigger);
            if (!t || at.expression >= t->expressions.size()) return std::nullopt;
            at.id = t->expressions[at.expression].id;
        }
        return [at, field](db::VersionPackage& package, std::string text) {
            if (db::TriggerExpressionEntity* e = find_expression(package, at)) (*e).*field = std::move(text);
        };
    };
}

}  // namespace orvane
