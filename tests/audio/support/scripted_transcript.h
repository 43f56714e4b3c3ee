#pragma once
// The speech stand-in's way of hearing: it cannot recognise words, so it finds where speech starts
// and ends in the audio it receives and answers each utterance with the next line of a script, the
// way the speech service answers: interim results while the words come, one final result at the
// end of speech.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/speech_server.h"

namespace vantrel::test {

// The lines the utterances are answered with, in order, shared by every connection of a server;
// after the last line the script starts again.
class ScriptLines {
public:
    explicit ScriptLines(std::vector<std::string> lines);
    // Lines of a text file; blank lines and lines starting with "#" are skipped.
    static std::optional<ScriptLines> from_file(const std::string& path);

    std::string take();
    [[nodiscard]] bool empty() const { return lines_.empty(); }

private:
    std::vector<std::string> lines_;
    std::size_t next_ = 0;
};

// One connection's audio (16-bit little-endian PCM, mono, 16 kHz) turned into result messages.
// An utterance ends after a stretch of quiet audio, or when no speech has come for a while: the
// program's system-audio capture sends nothing while the computer is silent.
class ScriptedTranscript {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr int SAMPLE_RATE = 16000;
    static constexpr std::size_t BLOCK_SAMPLES = 320;  // 20 ms
    // The RMS level of a block that counts as voice; silence and capture noise stay far below.
    static constexpr double SPEECH_LEVEL = 600.0;
    static constexpr int MIN_SPEECH_BLOCKS = 10;   // 200 ms: anything shorter is a click
    static constexpr int END_SILENCE_BLOCKS = 40;  // 800 ms of quiet ends an utterance
    static constexpr int WORD_BLOCKS = 20;         // an interim result shows one more word per 400 ms
    // Longer than any stall of a busy machine between two pieces of one utterance.
    static constexpr std::chrono::milliseconds END_WITHOUT_AUDIO{1500};

    explicit ScriptedTranscript(std::shared_ptr<ScriptLines> script) : script_(std::move(script)) {}

    // The result messages (JSON text) that this piece of audio, received at `now`, completes.
    std::vector<std::string> hear(std::string_view pcm, Clock::time_point now = Clock::now());
    // What the passing of time completes: an utterance after which no speech came.
    std::vector<std::string> idle(Clock::time_point now = Clock::now());
    // The end of the stream: an utterance still being spoken ends here.
    std::vector<std::string> finish();
    // How many final results there were, and the line of the last one, for the stand-in's log.
    [[nodiscard]] std::size_t finals() const { return finals_; }
    [[nodiscard]] const std::string& last_final() const { return last_final_; }

private:
    void block(double level, std::vector<std::string>& out);
    void end_utterance(std::vector<std::string>& out);
    [[nodiscard]] std::string result(std::string_view text, bool final) const;

    std::shared_ptr<ScriptLines> script_;
    std::string carry_;  // an odd trailing byte
    std::vector<std::int16_t> samples_;
    std::int64_t blocks_heard_ = 0;
    bool in_utterance_ = false;
    std::int64_t utterance_start_ = 0;  // in blocks
    int speech_blocks_ = 0;
    int quiet_blocks_ = 0;
    Clock::time_point last_speech_{};
    std::optional<std::string> line_;  // taken once the utterance is long enough to be speech
    std::size_t words_shown_ = 0;
    std::string last_final_;
    std::size_t finals_ = 0;
};

// Answers the frames of every connection of a speech stand-in: audio is heard, "CloseStream" ends
// the stream with a close frame after the last result, "KeepAlive" and anything else are ignored.
// The server's thread answers frames; another thread may call idle.
class ScriptedService {
public:
    using FinalListener = std::function<void(std::size_t connection, const std::string& text)>;

    ScriptedService(std::shared_ptr<ScriptLines> script, FinalListener on_final = {})
        : script_(std::move(script)), on_final_(std::move(on_final)) {}

    SpeechServer::Reply answer(std::size_t connection, const SpeechServer::Frame& frame);
    // The results that the passing of time completes, by connection.
    std::map<std::size_t, std::vector<std::string>> idle(ScriptedTranscript::Clock::time_point now);

private:
    void tell_finals(std::size_t connection, const ScriptedTranscript& transcript, std::size_t before) const;

    std::mutex mutex_;
    std::shared_ptr<ScriptLines> script_;
    FinalListener on_final_;
    std::map<std::size_t, ScriptedTranscript> transcripts_;
};

}  // namespace vantrel::test
