#include "diagnostics.h"

#include <cstdio>
#include <mutex>
#include <string>

namespace vantrel::diag {
namespace {

struct Logger {
    std::mutex mutex;
    Sink sink;
};

Logger& logger() {
    // Never destroyed: threads may still log while the process leaves.
    static auto* instance = new Logger();
    return *instance;
}

void write(Stream stream, std::string_view line) {
    auto& log = logger();
    std::lock_guard lock(log.mutex);
    if (log.sink) {
        log.sink(stream, line);
        return;
    }
    std::string whole(line);
    whole.push_back('\n');
    std::FILE* file = stream == Stream::Out ? stdout : stderr;
    std::fwrite(whole.data(), 1, whole.size(), file);
    std::fflush(file);
}

}  // namespace

void out(std::string_view line) { write(Stream::Out, line); }
void err(std::string_view line) { write(Stream::Err, line); }

void set_sink(Sink sink) {
    auto& log = logger();
    std::lock_guard lock(log.mutex);
    log.sink = std::move(sink);
}

std::string_view without_query(std::string_view url) {
    const auto cut = url.find_first_of("?#");
    return cut == std::string_view::npos ? url : url.substr(0, cut);
}

}  // namespace vantrel::diag
