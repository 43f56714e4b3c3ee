#include <cmath>
#include <cstdio>
#include <fstream>

#include <gmock/gmock.h>

#include "audio/deepgram/response.h"
#include "session_fixture.h"
#include "support/scripted_transcript.h"
#include "support/temp_folder.h"

namespace vantrel::test {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;

constexpr int RATE = ScriptedTranscript::SAMPLE_RATE;

// PCM as the capture side sends it: a loud tone stands for speech.
std::string tone(int ms, double amplitude = 8000.0) {
    std::string pcm;
    const int samples = RATE * ms / 1000;
    for (int i = 0; i < samples; ++i) {
        const auto value = static_cast<std::int16_t>(amplitude * std::sin(2.0 * M_PI * 220.0 * i / RATE));
        pcm.push_back(static_cast<char>(value & 0xFF));
        pcm.push_back(static_cast<char>((value >> 8) & 0xFF));
    }
    return pcm;
}
std::string silence(int ms) { return tone(ms, 0.0); }

struct Heard {
    std::string text;
    bool final = false;
};

// Every message read the way the program's reader reads it.
std::vector<Heard> read_all(const std::vector<std::string>& messages) {
    std::vector<Heard> heard;
    for (const auto& message : messages) {
        auto response = audio::parse_deepgram_response(message);
        EXPECT_TRUE(response.has_value()) << message;
        if (!response || !response->channel || response->channel->alternatives.empty()) continue;
        EXPECT_EQ(response->is_final, response->speech_final);
        heard.push_back({response->channel->alternatives[0].transcript, response->is_final.value_or(false)});
    }
    return heard;
}

std::vector<std::string> finals(const std::vector<Heard>& heard) {
    std::vector<std::string> out;
    for (const auto& h : heard) {
        if (h.final) out.push_back(h.text);
    }
    return out;
}

audio::Chunk chunk(const std::string& pcm) { return audio::Chunk{std::vector<std::uint8_t>(pcm.begin(), pcm.end())}; }

auto script(std::vector<std::string> lines) { return std::make_shared<ScriptLines>(std::move(lines)); }

TEST(ScriptedTranscript, AnUtteranceGrowsInInterimResultsAndEndsInOneFinal) {
    ScriptedTranscript transcript(script({"Tell me about your last project?"}));
    const auto heard = read_all(transcript.hear(tone(1300) + silence(1000)));
    ASSERT_GE(heard.size(), 3U);
    EXPECT_EQ(heard.back().text, "Tell me about your last project?");
    EXPECT_TRUE(heard.back().final);
    std::vector<std::string> interim;
    for (std::size_t i = 0; i + 1 < heard.size(); ++i) {
        EXPECT_FALSE(heard[i].final);
        interim.push_back(heard[i].text);
    }
    EXPECT_THAT(interim, ElementsAre("Tell", "Tell me", "Tell me about", "Tell me about your"));
}

// Which lines the finals say, for audio cut into pieces of several sizes.
TEST(ScriptedTranscript, UtterancesTakeTheScriptsLinesInOrder) {
    struct Case {
        const char* what;
        std::string audio;
        std::vector<std::string> finals;
    };
    const Case cases[] = {
        {"two utterances", tone(500) + silence(900) + tone(500) + silence(900), {"one", "two"}},
        {"a pause shorter than the end of speech", tone(400) + silence(500) + tone(400) + silence(900), {"one"}},
        {"a click is no speech", tone(100) + silence(900) + tone(400) + silence(900), {"one"}},
        {"quiet noise is no speech", tone(1000, 300.0) + silence(900), {}},
        {"still speaking", tone(800), {}},
        {"the script starts again", tone(300) + silence(900) + tone(300) + silence(900) + tone(300) + silence(900),
         {"one", "two", "one"}},
    };
    for (const auto& c : cases) {
        for (const std::size_t piece : {std::size_t{7}, std::size_t{640}, c.audio.size()}) {
            ScriptedTranscript transcript(script({"one", "two"}));
            std::vector<std::string> messages;
            for (std::size_t at = 0; at < c.audio.size(); at += piece) {
                for (auto& m : transcript.hear(std::string_view(c.audio).substr(at, piece))) messages.push_back(m);
            }
            EXPECT_EQ(finals(read_all(messages)), c.finals) << c.what << ", pieces of " << piece;
        }
    }
}

TEST(ScriptedTranscript, TheEndOfTheStreamEndsTheUtteranceBeingSpoken) {
    ScriptedTranscript transcript(script({"one"}));
    (void)transcript.hear(tone(600));
    EXPECT_THAT(finals(read_all(transcript.finish())), ElementsAre("one"));
    EXPECT_TRUE(transcript.finish().empty());
}

// The computer's audio sends nothing while it is silent: the clock ends the utterance then.
TEST(ScriptedTranscript, AnUtteranceThatNoAudioFollowsEndsOnTheClock) {
    const auto start = ScriptedTranscript::Clock::time_point{} + 1h;
    const auto end = start + ScriptedTranscript::END_WITHOUT_AUDIO;
    ScriptedService service(script({"one"}));
    (void)service.answer(3, {false, tone(600), start});
    EXPECT_TRUE(service.idle(end - 1ms).empty());
    const auto due = service.idle(end);
    ASSERT_EQ(due.size(), 1U);
    EXPECT_THAT(finals(read_all(due.at(3))), ElementsAre("one"));
    EXPECT_TRUE(service.idle(end + 1h).empty());
}

TEST(ScriptLines, AFileGivesItsLinesWithoutBlanksAndComments) {
    testing::TempFolder folder;
    const auto path = folder.path() / "script.txt";
    std::ofstream(path) << "# the interviewer\n  First line?  \n\n\t\nSecond line.\r\n";
    auto lines = ScriptLines::from_file(path.string());
    ASSERT_TRUE(lines.has_value());
    EXPECT_EQ(lines->take(), "First line?");
    EXPECT_EQ(lines->take(), "Second line.");
    EXPECT_EQ(lines->take(), "First line?");
    EXPECT_FALSE(ScriptLines::from_file((folder.path() / "missing.txt").string()).has_value());
}

class ScriptedServiceTest : public SessionTest {};

// The real client against the stand-in: audio in, the script's line out as a transcript event,
// and the close of the stream answered with a close after the last result.
TEST_F(ScriptedServiceTest, TheClientHearsTheScriptAndTheStandInClosesAfterCloseStream) {
    auto service = std::make_shared<ScriptedService>(script({"Why this company?", "Because of the team."}));
    SpeechServer::Options options;
    options.responder = [service](std::size_t connection, const SpeechServer::Frame& frame) {
        return service->answer(connection, frame);
    };
    SpeechServer server(std::move(options));
    std::optional<audio::AudioSender> sender = open(server, "system");
    ASSERT_TRUE(sender->try_send(chunk(tone(600) + silence(900))));
    ASSERT_TRUE(sender->try_send(chunk(tone(300))));
    ASSERT_TRUE(sender->try_send(audio::Close{}));
    ASSERT_TRUE(server.wait_for_disconnect(0, 10s));
    ASSERT_TRUE(diag().wait_for("[deepgram:system] Reader task exiting", 10s));

    std::vector<std::string> final_texts;
    for (const auto& event : events.events()) {
        EXPECT_EQ(event.name, "system-transcript");
        if (event.payload["is_final"] == true) final_texts.push_back(event.payload["text"]);
    }
    EXPECT_THAT(final_texts, ElementsAre("Why this company?", "Because of the team."));
    EXPECT_TRUE(diag().lines_with("[deepgram:system] WebSocket read error").empty());
    sender.reset();
    EXPECT_TRUE(diag().wait_for("[deepgram:system] Writer task exiting"));
}

}  // namespace
}  // namespace vantrel::test
