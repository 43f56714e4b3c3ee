#include "shell/event_bus.h"

#include <algorithm>

#include "shell/app.h"

namespace vantrel::shell {

EventListenerId EventBus::listen_native(std::string event, NativeHandler handler) {
    std::lock_guard lock(mutex_);
    native_.emplace_back(std::move(event), std::move(handler));
    return next_id_++;
}

void EventBus::listen_page(const std::string& window_label, std::uint64_t document, const std::string& event,
                           EventListenerId id) {
    std::lock_guard lock(mutex_);
    pages_.push_back({window_label, document, event, id});
}

void EventBus::unlisten_page(const std::string& window_label, std::uint64_t document, const std::string& event,
                             EventListenerId id) {
    std::lock_guard lock(mutex_);
    std::erase_if(pages_, [&](const PageListener& l) {
        return l.window_label == window_label && l.document == document && l.event == event && l.id == id;
    });
}

void EventBus::forget_page(const std::string& window_label, std::uint64_t keep_document) {
    std::lock_guard lock(mutex_);
    std::erase_if(pages_, [&](const PageListener& l) { return l.window_label == window_label && l.document != keep_document; });
}

std::vector<EventBus::NativeHandler> EventBus::native_handlers(std::string_view event) const {
    std::lock_guard lock(mutex_);
    std::vector<NativeHandler> handlers;
    for (const auto& [name, handler] : native_) {
        if (name == event) handlers.push_back(handler);
    }
    return handlers;
}

std::vector<EventListenerId> EventBus::page_listeners(std::string_view event, const std::string& window_label,
                                                     std::uint64_t document) const {
    std::lock_guard lock(mutex_);
    std::vector<EventListenerId> ids;
    for (const auto& listener : pages_) {
        if (listener.event == event && listener.window_label == window_label && listener.document == document) {
            ids.push_back(listener.id);
        }
    }
    return ids;
}

std::string page_event_script(std::string_view document_nonce, std::string_view event, const nlohmann::json& payload,
                              const std::vector<EventListenerId>& ids) {
    return "window.__VANTREL__&&window.__VANTREL__.__deliver(" + to_script_literal(nlohmann::json(document_nonce)) + "," +
           to_script_literal(nlohmann::json(event)) + "," + to_script_literal(payload) + "," + nlohmann::json(ids).dump() +
           ");";
}

}  // namespace vantrel::shell
