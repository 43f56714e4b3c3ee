#pragma once
// What the session tests observe: the diagnostic lines and the emitted events.
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "audio/deepgram/deepgram.h"

namespace vantrel::test {

// A key no test, log line or error text may ever show.
inline constexpr std::string_view TEST_KEY = "dg-test-key-7c1e9a2b";

// Captures every diagnostic line of the process from first use on. Sessions are detached and may
// log after their test has ended, so the capture lives for the whole run.
class DiagCapture {
public:
    static DiagCapture& instance();

    void clear();
    [[nodiscard]] std::vector<std::string> lines() const;
    [[nodiscard]] std::vector<std::string> lines_with(std::string_view prefix) const;
    // Waits until `line` has been written `times` times since the last clear.
    bool wait_for(std::string_view line, std::chrono::milliseconds timeout = std::chrono::milliseconds(5000),
                  std::size_t times = 1) const;
    // Every line ever captured that holds `text`.
    [[nodiscard]] std::vector<std::string> ever_containing(std::string_view text) const;

private:
    DiagCapture();
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<std::string> lines_;
    std::vector<std::string> all_;
};

struct EmittedEvent {
    std::string name;
    nlohmann::json payload;
};

// Records what a session emits; the emitter stays valid after the log is gone.
class EventLog {
public:
    EventLog();
    [[nodiscard]] audio::EventEmitter emitter() const;
    [[nodiscard]] std::vector<EmittedEvent> events() const;
    bool wait_for(std::size_t count, std::chrono::milliseconds timeout = std::chrono::milliseconds(5000)) const;
    // From now on every emission throws with this text.
    void fail_with(std::string message);

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace vantrel::test
