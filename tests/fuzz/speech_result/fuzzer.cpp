// One text message from the speech service, through the session reader's relay: parsed, skipped
// or turned into a transcript event.
#include <string>

#include <nlohmann/json.hpp>

#include "audio/deepgram/reader.h"
#include "audio/deepgram/response.h"
#include "fuzz_support.h"

using vantrel::fuzz::check;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vantrel::fuzz::quiet_single_line_diagnostics();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto text = vantrel::fuzz::as_text(data, size);
    (void)vantrel::audio::parse_deepgram_response(text);

    // The page's event must always be writable: the program's emitter serialises it.
    vantrel::audio::TranscriptRelay relay(
        [](const std::string& event, const nlohmann::json& payload) {
            check(event == "system-transcript");
            try {
                (void)payload.dump();
            } catch (...) {
                check(false);
            }
        },
        "system");
    relay.on_text(text);
    return 0;
}
