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

// Who listens to which event: native handlers, and page listeners by window label, page document
// (its generation, see PageDocuments) and id.
class EventBus {
public:
    using NativeHandler = std::function<void(const nlohmann::json&)>;

    EventListenerId listen_native(std::string event, NativeHandler handler);
    void listen_page(const std::string& window_label, std::uint64_t document, const std::string& event,
                     EventListenerId id);
    void unlisten_page(const std::string& window_label, std::uint64_t document, const std::string& event,
                       EventListenerId id);
    // Drops the window's listeners of every document but this one.
    void forget_page(const std::string& window_label, std::uint64_t keep_document);

    // Native handlers, called on the emitting thread, in registration order.
    [[nodiscard]] std::vector<NativeHandler> native_handlers(std::string_view event) const;
    // The ids that one document of a window listens to the event with.
    [[nodiscard]] std::vector<EventListenerId> page_listeners(std::string_view event, const std::string& window_label,
                                                              std::uint64_t document) const;

private:
    struct PageListener {
        std::string window_label;
        std::uint64_t document;
        std::string event;
        EventListenerId id;
    };
    mutable std::mutex mutex_;
    std::atomic<EventListenerId> next_id_{1};
    std::vector<std::pair<std::string, NativeHandler>> native_;
    std::vector<PageListener> pages_;
};

// The page-side call that delivers an event to the listed listeners of one page document, which
// the page-side global takes only when the nonce is its own.
std::string page_event_script(std::string_view document_nonce, std::string_view event, const nlohmann::json& payload,
                              const std::vector<EventListenerId>& ids);

}  // namespace vantrel::shell
