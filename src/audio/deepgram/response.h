#pragma once
// The result records of the speech service and the payload of the transcript events.
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace vantrel::audio {

struct DeepgramAlternative {
    std::string transcript;
    double confidence = 0.0;
};

struct DeepgramChannel {
    std::vector<DeepgramAlternative> alternatives;
};

struct DeepgramResponse {
    std::optional<DeepgramChannel> channel;
    std::optional<bool> is_final;
    std::optional<bool> speech_final;
};

// Reads one text message. Each record comes as an object (unknown keys skipped, listed keys at most
// once) or as an array of its field values in order. The error names the fault with its line and
// column. Never throws.
std::expected<DeepgramResponse, std::string> parse_deepgram_response(std::string_view text);

struct TranscriptPayload {
    double confidence = 0.0;
    bool is_final = false;
    bool speech_final = false;
    std::string text;

    // Keys in the order "confidence", "is_final", "speech_final", "text".
    [[nodiscard]] nlohmann::json to_json() const;
};

}  // namespace vantrel::audio
