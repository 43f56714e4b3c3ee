#include "support/session_harness.h"

#include <stdexcept>

#include "diagnostics.h"

namespace vantrel::test {

DiagCapture& DiagCapture::instance() {
    static auto* capture = new DiagCapture();
    return *capture;
}

DiagCapture::DiagCapture() {
    diag::set_sink([this](diag::Stream, std::string_view line) {
        {
            std::lock_guard lock(mutex_);
            lines_.emplace_back(line);
            all_.emplace_back(line);
        }
        changed_.notify_all();
    });
}

void DiagCapture::clear() {
    std::lock_guard lock(mutex_);
    lines_.clear();
}

std::vector<std::string> DiagCapture::lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
}

std::vector<std::string> DiagCapture::lines_with(std::string_view prefix) const {
    std::vector<std::string> found;
    for (auto& line : lines()) {
        if (line.starts_with(prefix)) found.push_back(line);
    }
    return found;
}

bool DiagCapture::wait_for(std::string_view line, std::chrono::milliseconds timeout, std::size_t times) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] {
        std::size_t seen = 0;
        for (const auto& l : lines_) seen += l == line ? 1 : 0;
        return seen >= times;
    });
}

std::vector<std::string> DiagCapture::ever_containing(std::string_view text) const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> found;
    for (const auto& line : all_) {
        if (line.find(text) != std::string::npos) found.push_back(line);
    }
    return found;
}

struct EventLog::State {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<EmittedEvent> events;
    std::string failure;
};

EventLog::EventLog() : state_(std::make_shared<State>()) {}

audio::EventEmitter EventLog::emitter() const {
    return [state = state_](const std::string& name, const nlohmann::json& payload) {
        std::lock_guard lock(state->mutex);
        if (!state->failure.empty()) throw std::runtime_error(state->failure);
        state->events.push_back({name, payload});
        state->changed.notify_all();
    };
}

std::vector<EmittedEvent> EventLog::events() const {
    std::lock_guard lock(state_->mutex);
    return state_->events;
}

bool EventLog::wait_for(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(state_->mutex);
    return state_->changed.wait_for(lock, timeout, [&] { return state_->events.size() >= count; });
}

void EventLog::fail_with(std::string message) {
    std::lock_guard lock(state_->mutex);
    state_->failure = std::move(message);
}

}  // namespace vantrel::test
