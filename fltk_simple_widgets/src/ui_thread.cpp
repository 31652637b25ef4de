#include "fltk_simple_widgets/ui_thread.hpp"

#include <FL/Fl.H>

#include <memory>

namespace fsw {
namespace {

void run_action(void* data) {
    std::unique_ptr<std::function<void()>> action(static_cast<std::function<void()>*>(data));
    (*action)();
}

}  // namespace

bool run_on_ui_thread(std::function<void()> action) {
    auto* held = new std::function<void()>(std::move(action));
    if (Fl::awake(run_action, held) != 0) {
        delete held;
        return false;
    }
    return true;
}

}  // namespace fsw
