#pragma once
// Every diagnostic line written while one of these lives, each prefixed "out " or "err " for its
// stream, from any thread.
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "diagnostics.h"

namespace vantrel::test {

class DiagLines {
public:
    DiagLines() {
        diag::set_sink([this](diag::Stream stream, std::string_view line) {
            std::lock_guard lock(mutex_);
            lines_.emplace_back((stream == diag::Stream::Err ? "err " : "out ") + std::string(line));
        });
    }
    DiagLines(const DiagLines&) = delete;
    DiagLines& operator=(const DiagLines&) = delete;
    ~DiagLines() { diag::set_sink({}); }

    std::vector<std::string> lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        lines_.clear();
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

}  // namespace vantrel::test
