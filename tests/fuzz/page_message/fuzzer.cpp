// One message as the page-side global posts it, read before anything acts on it.
#include <nlohmann/json.hpp>

#include "fuzz_support.h"
#include "shell/page_message.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto call = vantrel::shell::parse_page_message(vantrel::fuzz::as_text(data, size));
    constexpr auto replace = nlohmann::json::error_handler_t::replace;
    if (!call.refusal.empty()) {
        // The refusal is the page's answer, when the call's id could be read.
        (void)nlohmann::json(call.refusal).dump(-1, ' ', false, replace);
        return 0;
    }
    // A body goes on to commands, which copy it and may send it back out as JSON.
    const nlohmann::json copy = call.body;
    (void)copy.dump(-1, ' ', false, replace);
    return 0;
}
