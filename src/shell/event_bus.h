#pragma once
#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/app_handle.h"

namespace vantrel::shell {

// Who listens to which event: native handlers, and page listeners by window label and id.
class EventBus {
public:
    using NativeHandler = std::function<void(const nlohmann::json&)>;

    EventListenerId listen_native(std::string event, NativeHandler handler);
    void listen_page(const std::string& window_label, const std::string& event, EventListenerId id);
    void unlisten_page(const std::string& window_label, const std::string& event, EventListenerId id);

    // Native handlers, called on the emitting thread, in registration order.
    [[nodiscard]] std::vector<NativeHandler> native_handlers(std::string_view event) const;
    // Page listener ids for an event, per window label.
    [[nodiscard]] std::map<std::string, std::vector<EventListenerId>> page_listeners(std::string_view event) const;

private:
    struct PageListener {
        std::string window_label;
        std::string event;
        EventListenerId id;
    };
    mutable std::mutex mutex_;
    std::atomic<EventListenerId> next_id_{1};
    std::vector<std::pair<std::string, NativeHandler>> native_;
    std::vector<PageListener> pages_;
};

// The page-side call that delivers an event to the listed listeners of one page.
std::string page_event_script(std::string_view event, const nlohmann::json& payload,
                              const std::vector<EventListenerId>& ids);

}  // namespace vantrel::shell
