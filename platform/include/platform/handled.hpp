#pragma once
// A toolkit widget with one installable event handler. The handler runs after the widget's own
// handling; the event counts as used when either used it. Installing a handler replaces the
// previous one.
//
// A widget may also have one filter, which runs before the widget's own handling: an event the
// filter uses never reaches the widget (nor its handler).
#include <functional>
#include <utility>

namespace orvane {

template <class Base>
class Handled : public Base {
public:
    using Base::Base;
    using EventHandler = std::function<bool(Base& widget, int event)>;

    void set_event_handler(EventHandler handler) { handler_ = std::move(handler); }
    bool has_event_handler() const { return static_cast<bool>(handler_); }
    void set_event_filter(EventHandler filter) { filter_ = std::move(filter); }

    int handle(int event) override {
        // Copies, so a hook that installs another one does not destroy itself mid-call.
        if (filter_) {
            EventHandler filter = filter_;
            if (filter(*this, event)) return 1;
        }
        const int own = Base::handle(event);
        if (!handler_) return own;
        EventHandler handler = handler_;
        const bool used = handler(*this, event);
        return (own || used) ? 1 : 0;
    }

private:
    EventHandler filter_;
    EventHandler handler_;
};

}  // namespace orvane
