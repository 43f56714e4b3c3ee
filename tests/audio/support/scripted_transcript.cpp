#include "support/scripted_transcript.h"

#include <cmath>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

namespace vantrel::test {
namespace {

std::vector<std::string> words_of(const std::string& line) {
    std::vector<std::string> words;
    std::istringstream in(line);
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

std::string first_words(const std::vector<std::string>& words, std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count && i < words.size(); ++i) text += (i == 0 ? "" : " ") + words[i];
    return text;
}

double rms(const std::vector<std::int16_t>& samples) {
    double sum = 0.0;
    for (const auto sample : samples) sum += static_cast<double>(sample) * sample;
    return samples.empty() ? 0.0 : std::sqrt(sum / static_cast<double>(samples.size()));
}

}  // namespace

ScriptLines::ScriptLines(std::vector<std::string> lines) : lines_(std::move(lines)) {}

std::optional<ScriptLines> ScriptLines::from_file(const std::string& path) {
    std::ifstream in(path);
    if (!in) return std::nullopt;
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        if (const auto start = line.find_first_not_of(" \t\r"); start != std::string::npos && line[start] != '#') {
            line.erase(line.find_last_not_of(" \t\r") + 1);
            lines.push_back(line.substr(start));
        }
    }
    return ScriptLines(std::move(lines));
}

std::string ScriptLines::take() {
    if (lines_.empty()) return {};
    std::string line = lines_[next_];
    next_ = (next_ + 1) % lines_.size();
    return line;
}

std::vector<std::string> ScriptedTranscript::hear(std::string_view pcm, Clock::time_point now) {
    std::vector<std::string> out;
    std::string bytes = carry_ + std::string(pcm);
    carry_ = bytes.size() % 2 == 1 ? bytes.substr(bytes.size() - 1) : std::string();
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const auto low = static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[i]));
        const auto high = static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[i + 1]));
        samples_.push_back(static_cast<std::int16_t>(static_cast<std::uint16_t>(low | (high << 8))));
        if (samples_.size() == BLOCK_SAMPLES) {
            const double level = rms(samples_);
            if (level >= SPEECH_LEVEL) last_speech_ = now;
            block(level, out);
            samples_.clear();
        }
    }
    return out;
}

std::vector<std::string> ScriptedTranscript::idle(Clock::time_point now) {
    std::vector<std::string> out;
    if (in_utterance_ && now - last_speech_ >= END_WITHOUT_AUDIO) end_utterance(out);
    return out;
}

std::vector<std::string> ScriptedTranscript::finish() {
    std::vector<std::string> out;
    if (in_utterance_) end_utterance(out);
    return out;
}

void ScriptedTranscript::block(double level, std::vector<std::string>& out) {
    ++blocks_heard_;
    if (level < SPEECH_LEVEL) {
        if (in_utterance_ && ++quiet_blocks_ >= END_SILENCE_BLOCKS) end_utterance(out);
        return;
    }
    if (!in_utterance_) {
        in_utterance_ = true;
        utterance_start_ = blocks_heard_ - 1;
        speech_blocks_ = 0;
        words_shown_ = 0;
    }
    quiet_blocks_ = 0;
    if (++speech_blocks_ == MIN_SPEECH_BLOCKS && !line_) line_ = script_->take();
    if (!line_) return;
    const auto words = words_of(*line_);
    const auto spoken = static_cast<std::size_t>((blocks_heard_ - utterance_start_) / WORD_BLOCKS) + 1;
    // The last word waits for the final result: an interim result never says the whole line.
    const auto shown = std::min(spoken, words.size() > 1 ? words.size() - 1 : std::size_t{0});
    if (shown > words_shown_) {
        words_shown_ = shown;
        out.push_back(result(first_words(words, shown), false));
    }
}

void ScriptedTranscript::end_utterance(std::vector<std::string>& out) {
    if (line_) {
        out.push_back(result(*line_, true));
        last_final_ = *line_;
        ++finals_;
    }
    in_utterance_ = false;
    line_.reset();
    quiet_blocks_ = 0;
}

std::string ScriptedTranscript::result(std::string_view text, bool final) const {
    const double block_seconds = static_cast<double>(BLOCK_SAMPLES) / SAMPLE_RATE;
    const double start = static_cast<double>(utterance_start_) * block_seconds;
    nlohmann::json message = {
        {"type", "Results"},
        {"channel_index", {0, 1}},
        {"start", start},
        {"duration", static_cast<double>(blocks_heard_) * block_seconds - start},
        {"is_final", final},
        {"speech_final", final},
        {"channel", {{"alternatives", {{{"transcript", text}, {"confidence", final ? 0.98 : 0.8}, {"words", nlohmann::json::array()}}}}}},
    };
    return message.dump();
}

SpeechServer::Reply ScriptedService::answer(std::size_t connection, const SpeechServer::Frame& frame) {
    std::lock_guard lock(mutex_);
    auto& transcript = transcripts_.try_emplace(connection, script_).first->second;
    SpeechServer::Reply reply;
    const auto finals_before = transcript.finals();
    if (!frame.text) {
        reply.texts = transcript.hear(frame.data, frame.at);
    } else {
        const auto message = nlohmann::json::parse(frame.data, nullptr, false);
        if (message.is_object() && message.contains("type") && message["type"] == "CloseStream") {
            reply.texts = transcript.finish();
            reply.close = true;
        }
    }
    tell_finals(connection, transcript, finals_before);
    return reply;
}

std::map<std::size_t, std::vector<std::string>> ScriptedService::idle(ScriptedTranscript::Clock::time_point now) {
    std::lock_guard lock(mutex_);
    std::map<std::size_t, std::vector<std::string>> due;
    for (auto& [connection, transcript] : transcripts_) {
        const auto finals_before = transcript.finals();
        if (auto texts = transcript.idle(now); !texts.empty()) due[connection] = std::move(texts);
        tell_finals(connection, transcript, finals_before);
    }
    return due;
}

void ScriptedService::tell_finals(std::size_t connection, const ScriptedTranscript& transcript, std::size_t before) const {
    if (on_final_ && transcript.finals() != before) on_final_(connection, transcript.last_final());
}

}  // namespace vantrel::test
