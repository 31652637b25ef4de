#pragma once
// What the editors share for saved configuration versions: storage work off the UI thread with
// its outcome back on it, and the history choice that lists an account's versions.
#include "dov_azu_support/db_support/config_ver.hpp"
#include "platform/runtime.hpp"
#include "platform/ui_channel.hpp"

#include <FL/Fl_Choice.H>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace orvane {

// Runs `task` on the runtime's blocking pool and hands its result to `done` on the UI thread.
template <class Task, class Done>
void run_on_storage_thread(Task task, Done done) {
    runtime().spawn_blocking([task = std::move(task), done = std::move(done)]() mutable {
        auto result = std::make_shared<decltype(task())>(task());
        post_to_ui([result, done]() mutable { done(std::move(*result)); });
    });
}

// Its ctime as "YYYY-MM-DD hh:mm:ss", after its name when the name is not blank.
std::string version_label(const dov::db::ConfigVersionEntity& version);

// Fills `choice` with "请选择历史版本..." and one entry per version (newest first), a divider
// between entries of different days; picking an entry calls `load` with its ctime. Labels are
// taken as text: a "/" in a name makes no submenu. Every version has an entry of its own, also
// when its label repeats another's.
void fill_version_choice(Fl_Choice& choice, const std::vector<dov::db::ConfigVersionEntity>& versions,
                         std::function<void(const DateTime&)> load);

// The " loading..." entry shown while the list is read for the first time.
void show_version_loading(Fl_Choice& choice);

}  // namespace orvane
