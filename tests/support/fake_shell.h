#pragma once
// A shell backend without a display: its own thread plays the UI thread, and windows record what
// was asked of them. Tests drive the real shell core, bridge and commands through it.
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "shell/app.h"
#include "shell/backend.h"

namespace vantrel::testing {

class FakeWindowBackend final : public shell::WindowBackend {
public:
    struct Record {
        std::vector<std::string> ops;
        std::vector<std::string> scripts;
        bool visible = true;
        shell::LogicalSize size{440, 360};
        shell::LogicalSize min_size{0, 0};
    };

    explicit FakeWindowBackend(std::shared_ptr<Record> record) : record_(std::move(record)) {}

    void show() override { note("show"), record_->visible = true; }
    void hide() override { note("hide"), record_->visible = false; }
    void focus() override { note("focus"); }
    bool is_visible() const override { return record_->visible; }
    void set_size(shell::LogicalSize size) override { note("set_size"), record_->size = size; }
    void set_min_size(shell::LogicalSize size) override { note("set_min_size"), record_->min_size = size; }
    void set_outer_position(shell::PhysicalPosition) override { note("set_position"); }
    void set_outer_size(shell::PhysicalSize size) override {
        note("set_outer_size"), record_->size = {double(size.width), double(size.height)};
    }
    shell::PhysicalPosition outer_position() const override { return {10, 20}; }
    shell::PhysicalSize outer_size() const override { return {int(record_->size.width), int(record_->size.height)}; }
    shell::PhysicalSize inner_size() const override { return outer_size(); }
    double scale_factor() const override { return 1.0; }
    shell::ShellResult<void> start_dragging() override { return note("start_dragging"), shell::ShellResult<void>(); }
    void evaluate_script(const std::string& script) override { record_->scripts.push_back(script); }
    bool has_webview() const override { return true; }
    void* native_handle() const override { return nullptr; }

private:
    void note(const char* op) { record_->ops.emplace_back(op); }
    std::shared_ptr<Record> record_;
};

// Records what was registered; a shortcut listed in `taken` is refused as held by another program.
struct FakeShortcutRecord {
    std::mutex mutex;
    std::vector<platform::Shortcut> registered;
    std::vector<platform::Shortcut> taken;
    platform::ShortcutListener listener;
    bool released = false;
};

class FakeGlobalShortcuts final : public platform::GlobalShortcuts {
public:
    explicit FakeGlobalShortcuts(std::shared_ptr<FakeShortcutRecord> record) : record_(std::move(record)) {}
    ~FakeGlobalShortcuts() override {
        std::lock_guard lock(record_->mutex);
        record_->released = true;
    }
    std::expected<void, std::string> register_shortcut(const platform::Shortcut& shortcut) override {
        std::lock_guard lock(record_->mutex);
        for (const auto& held : record_->taken) {
            if (held == shortcut) return std::unexpected("HotKey already registered: " + platform::describe(shortcut));
        }
        record_->registered.push_back(shortcut);
        return {};
    }

private:
    std::shared_ptr<FakeShortcutRecord> record_;
};

// The first instance's claim: the test plays second starts through `hand_over`.
struct FakeInstanceRecord {
    std::mutex mutex;
    platform::HandoverListener listener;
    std::string identifier;
    platform::Invocation claimed_with;
    bool released = false;
};

class FakeInstanceClaim final : public platform::InstanceClaim {
public:
    explicit FakeInstanceClaim(std::shared_ptr<FakeInstanceRecord> record) : record_(std::move(record)) {}
    ~FakeInstanceClaim() override {
        std::lock_guard lock(record_->mutex);
        record_->released = true;
    }

private:
    std::shared_ptr<FakeInstanceRecord> record_;
};

class FakeShellBackend final : public shell::ShellBackend {
public:
    FakeShellBackend() : queue_(std::make_shared<Queue>()), thread_([queue = queue_] { loop(*queue); }) {}
    ~FakeShellBackend() override {
        // The last owner of the app may let go of it from a task on this very thread. The loop
        // then outlives this object: it keeps the queue alive through its own reference and ends
        // after that task without running what is left, which was posted to what is being torn down.
        const bool on_own_thread = std::this_thread::get_id() == thread_.get_id();
        {
            std::lock_guard lock(queue_->mutex);
            queue_->stopping = true;
            queue_->abandoned = on_own_thread;
        }
        queue_->ready.notify_all();
        if (on_own_thread) {
            thread_.detach();
        } else {
            thread_.join();
        }
    }

    bool post(std::function<void()> task) override {
        {
            std::lock_guard lock(queue_->mutex);
            if (queue_->stopping) return false;
            queue_->tasks.push_back(std::move(task));
        }
        queue_->ready.notify_all();
        return true;
    }
    bool is_ui_thread() const override { return std::this_thread::get_id() == thread_.get_id(); }
    // Runs the ready callback on the UI thread and returns; the UI thread keeps serving posts.
    int run(std::function<void()> on_ready) override {
        std::promise<void> done;
        post([&] {
            on_ready();
            done.set_value();
        });
        done.get_future().wait();
        return 0;
    }
    void quit(int code) override { exit_code = code; }
    std::shared_ptr<shell::WindowBackend> create_window(const shell::WindowSpec& window_spec, shell::BackendHost&) override {
        auto record = std::make_shared<FakeWindowBackend::Record>();
        windows.emplace_back(window_spec.config->label, record);
        return std::make_shared<FakeWindowBackend>(record);
    }
    platform::Invocation invocation() const override { return launch; }
    platform::InstanceOutcome claim_single_instance(std::string_view identifier, const platform::Invocation& mine,
                                                    platform::HandoverListener listener) override {
        std::lock_guard lock(instance->mutex);
        instance->identifier = std::string(identifier);
        instance->claimed_with = mine;
        instance->listener = std::move(listener);
        return {platform::InstanceOutcome::Kind::First, std::make_unique<FakeInstanceClaim>(instance), {}};
    }
    shell::ShellResult<std::unique_ptr<platform::GlobalShortcuts>> create_global_shortcuts(
        platform::ShortcutListener listener) override {
        std::lock_guard lock(shortcuts->mutex);
        shortcuts->listener = std::move(listener);
        return std::make_unique<FakeGlobalShortcuts>(shortcuts);
    }
    // A second start handing over, as the claim's listener thread reports it.
    void hand_over(platform::Invocation invocation) {
        platform::HandoverListener listener;
        {
            std::lock_guard lock(instance->mutex);
            listener = instance->listener;
        }
        if (listener) listener(std::move(invocation));
    }
    // A shortcut event as the facility reports it: on the UI thread.
    void press(const platform::Shortcut& shortcut, platform::ShortcutState state = platform::ShortcutState::Pressed) {
        post([this, shortcut, state] {
            platform::ShortcutListener listener;
            {
                std::lock_guard lock(shortcuts->mutex);
                listener = shortcuts->listener;
            }
            if (listener) listener(shortcut, state);
        });
        flush();
    }

    // Waits until everything posted so far has run.
    void flush() {
        std::promise<void> done;
        post([&] { done.set_value(); });
        done.get_future().wait();
    }

    std::atomic<int> exit_code{-1};
    std::vector<std::pair<std::string, std::shared_ptr<FakeWindowBackend::Record>>> windows;
    platform::Invocation launch{"/home/user", {"/usr/bin/vantrel"}};
    std::shared_ptr<FakeInstanceRecord> instance = std::make_shared<FakeInstanceRecord>();
    std::shared_ptr<FakeShortcutRecord> shortcuts = std::make_shared<FakeShortcutRecord>();

private:
    // What the loop shares with the backend, so that it may outlive it.
    struct Queue {
        std::mutex mutex;
        std::condition_variable ready;
        std::deque<std::function<void()>> tasks;
        bool stopping = false;
        bool abandoned = false;
    };

    static void loop(Queue& queue) {
        for (;;) {
            std::function<void()> task;
            {
                std::unique_lock lock(queue.mutex);
                queue.ready.wait(lock, [&] { return queue.stopping || !queue.tasks.empty(); });
                if (queue.abandoned || queue.tasks.empty()) return;
                task = std::move(queue.tasks.front());
                queue.tasks.pop_front();
            }
            task();
        }
    }

    std::shared_ptr<Queue> queue_;
    std::thread thread_;
};

// The outcome of one page call, waited for.
struct CallOutcome {
    bool ok = false;
    nlohmann::json value;
};

class PendingCall {
public:
    PendingCall() : state_(std::make_shared<State>()) {}
    shell::InvokeResolver resolver() const {
        auto state = state_;
        return shell::InvokeResolver([state](bool ok, const nlohmann::json& value) {
            std::lock_guard lock(state->mutex);
            state->outcome = CallOutcome{ok, value};
            ++state->settles;
            state->done.notify_all();
        });
    }
    CallOutcome wait() const {
        std::unique_lock lock(state_->mutex);
        state_->done.wait_for(lock, std::chrono::seconds(10), [&] { return state_->settles > 0; });
        return state_->outcome;
    }
    int settles() const {
        std::lock_guard lock(state_->mutex);
        return state_->settles;
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable done;
        CallOutcome outcome;
        int settles = 0;
    };
    std::shared_ptr<State> state_;
};

}  // namespace vantrel::testing
