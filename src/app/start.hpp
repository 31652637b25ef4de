#pragma once
// The whole run of the client on the UI thread: folders, log, database, windows, the UI loop.
#include "app/folders.hpp"

#include "dov_azu_support/ui_message.hpp"

#include <cstddef>

namespace orvane {

struct UiContext;

// 0 after an orderly end, 1 when the log or the database cannot be started.
int run_main(Arguments arguments);

// What a quit does once the loop has ended: closes every tab and gives the tasks a few seconds to
// end (a task frame still waiting on a channel when the runtime stops is never freed). What they
// post meanwhile has no window to go to. Returns how many tasks still wait.
std::size_t close_tabs_and_drain(UiContext& context, dov::UiChannel& channel);

}  // namespace orvane
