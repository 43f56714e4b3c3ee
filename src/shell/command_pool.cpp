#include "shell/command_pool.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "diagnostics.h"

namespace vantrel::shell {
namespace {

class CommandPool {
public:
    explicit CommandPool(unsigned workers) {
        for (unsigned i = 0; i < workers; ++i) threads_.emplace_back([this] { work(); });
    }

    void push(std::function<void()> task) {
        {
            std::lock_guard lock(mutex_);
            tasks_.push_back(std::move(task));
        }
        ready_.notify_one();
    }

private:
    void work() {
        for (;;) {
            std::function<void()> task;
            {
                std::unique_lock lock(mutex_);
                ready_.wait(lock, [&] { return !tasks_.empty(); });
                task = std::move(tasks_.front());
                tasks_.pop_front();
            }
            try {
                task();
            } catch (const std::exception& error) {
                // A task that throws ends alone; its worker serves the next one.
                diag::err(std::string("[shell] a task failed: ") + error.what());
            } catch (...) {
                diag::err("[shell] a task failed");
            }
        }
    }

    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> tasks_;
    std::vector<std::thread> threads_;
};

CommandPool& pool() {
    // Never destroyed: workers may be busy when the process leaves.
    static auto* instance = new CommandPool(std::max(1u, std::thread::hardware_concurrency()));
    return *instance;
}

}  // namespace

void spawn_task(std::function<void()> task) { pool().push(std::move(task)); }

void spawn_call(Invoke&& call, std::function<void(Invoke&)> body) {
    auto shared = std::make_shared<Invoke>(std::move(call));
    spawn_task([shared, body = std::move(body)] {
        std::string failure;
        try {
            body(*shared);
            return;
        } catch (const std::exception& error) {
            failure = error.what();
        } catch (...) {
            failure = "unknown failure";
        }
        const std::string text = "command " + shared->command + " failed: " + failure;
        diag::err("[shell] " + text);
        shared->resolver.reject(text);
    });
}

}  // namespace vantrel::shell
