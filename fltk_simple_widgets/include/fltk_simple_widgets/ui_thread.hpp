#pragma once
#include <functional>

namespace fsw {

// Runs `action` once on the UI thread when the UI loop next wakes; callable from any thread.
// False when the toolkit's wake-up queue is full (the action is dropped).
bool run_on_ui_thread(std::function<void()> action);

}  // namespace fsw
