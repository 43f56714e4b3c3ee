#include <gmock/gmock.h>

#include "audio/deepgram/reader.h"
#include "session_fixture.h"

namespace vantrel::test {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using json = nlohmann::json;

std::string result(std::string_view transcript, double confidence = 0.98, std::string_view flags = R"("is_final":true)") {
    return R"({"channel":{"alternatives":[{"transcript":)" + json(transcript).dump() +
           R"(,"confidence":)" + json(confidence).dump() + "}]}," + std::string(flags) + "}";
}

json payload(double confidence, bool is_final, bool speech_final, std::string text) {
    return {{"confidence", confidence}, {"is_final", is_final}, {"speech_final", speech_final}, {"text", std::move(text)}};
}

class ReaderTest : public SessionTest {};

// One text message each: what the reader emits, skips, or logs.
TEST_F(ReaderTest, ReadsEachResultByTheRecordRules) {
    const std::string deep = std::string(10000, '[') + std::string(10000, ']');
    struct Case {
        std::string text;
        std::optional<json> emitted;  // none: nothing emitted
        std::string error;            // the parse error, when one is logged
    };
    const Case cases[] = {
        {result("hello"), payload(0.98, true, false, "hello"), ""},
        {result("hi", 0.9, R"("speech_final":true,"is_final":true,"type":"Results")"), payload(0.9, true, true, "hi"), ""},
        {result("one", 1, R"("is_final":null,"speech_final":false)"), payload(1.0, false, false, "one"), ""},
        {result(" "), payload(0.98, true, false, " "), ""},
        {R"({"channel":{"alternatives":[{"transcript":"a","confidence":0.5},{"transcript":"b","confidence":0.7}]}})",
         payload(0.5, false, false, "a"), ""},
        {R"([{"alternatives":[["hi",0.5]]},false,null])", payload(0.5, false, false, "hi"), ""},
        {R"({"metadata":)" + deep + R"(,"channel":{"alternatives":[{"x":{"y":[1,{"z":null}]},"confidence":0.25,"transcript":"t"}]}})",
         payload(0.25, false, false, "t"), ""},
        {result("line") + "\r\n\t ", payload(0.98, true, false, "line"), ""},
        // Skipped without a line.
        {R"({"type":"Metadata","request_id":"abc","is_final":true})", std::nullopt, ""},
        {R"({"channel":null})", std::nullopt, ""},
        {R"({"channel":{"alternatives":[]}})", std::nullopt, ""},
        {result(""), std::nullopt, ""},
        // Logged.
        {R"({"channel":{}})", std::nullopt, "missing field `alternatives` at line 1 column 13"},
        {R"({"channel":{"alternatives":[{"transcript":"a"}]}})", std::nullopt, "missing field `confidence` at line 1 column 46"},
        {R"({"is_final":true,"is_final":false})", std::nullopt, "duplicate field `is_final` at line 1 column 27"},
        {R"({"channel":null,"channel":null})", std::nullopt, "duplicate field `channel` at line 1 column 25"},
        {R"({"is_final":"true"})", std::nullopt, R"(invalid type: string "true", expected a boolean at line 1 column 18)"},
        {R"({"is_final":1})", std::nullopt, "invalid type: integer `1`, expected a boolean at line 1 column 13"},
        {R"({"channel":true})", std::nullopt, "invalid type: boolean `true`, expected struct DeepgramChannel at line 1 column 15"},
        {R"({"channel":{"alternatives":null}})", std::nullopt, "invalid type: null, expected a sequence at line 1 column 31"},
        {R"({"channel":{"alternatives":{}}})", std::nullopt, "invalid type: map, expected a sequence at line 1 column 28"},
        {R"({"channel":{"alternatives":[7]}})", std::nullopt,
         "invalid type: integer `7`, expected struct DeepgramAlternative at line 1 column 29"},
        {R"({"channel":{"alternatives":[{"transcript":"a","confidence":"0.9"}]}})", std::nullopt,
         R"(invalid type: string "0.9", expected f64 at line 1 column 64)"},
        {R"("hello")", std::nullopt, R"(invalid type: string "hello", expected struct DeepgramResponse at line 1 column 7)"},
        {R"([null,true])", std::nullopt, "invalid length 2, expected struct DeepgramResponse with 3 elements at line 1 column 11"},
        {R"({"channel":[]})", std::nullopt, "invalid length 0, expected struct DeepgramChannel with 1 element at line 1 column 13"},
        {R"({"channel":[[["hi"]]]})", std::nullopt,
         "invalid length 1, expected struct DeepgramAlternative with 2 elements at line 1 column 19"},
        {R"([null,null,null,1])", std::nullopt,
         "invalid length 4 or more, expected struct DeepgramResponse with 3 elements at line 1 column 17"},
        {"{} x", std::nullopt, "trailing characters at line 1 column 4"},
        {"{}\n{}", std::nullopt, "trailing characters at line 2 column 1"},
        {"{\n\"is_final\":\n\"x\"}", std::nullopt, R"(invalid type: string "x", expected a boolean at line 3 column 3)"},
        {"\xEF\xBB\xBF{}", std::nullopt, "expected value at line 1 column 1"},
        {"", std::nullopt,
         "syntax error while parsing value - unexpected end of input; expected '[', '{', or a literal at line 1 column 0"},
        {"{\"a\":\x01}", std::nullopt,
         "syntax error while parsing value - invalid literal; last read: '\"a\":<U+0001>' at line 1 column 6"},
        {R"({"channel":{"alternatives":[{"transcript":"a","confidence":1e999}]}})", std::nullopt,
         "number overflow parsing '1e999' at line 1 column 64"},
    };
    for (const auto& c : cases) {
        diag().clear();
        EventLog log;
        audio::TranscriptRelay relay(log.emitter(), "mic");
        relay.on_text(c.text);
        const auto emitted = log.events();
        const auto lines = diag().lines_with("[deepgram:mic] Failed to parse response: ");
        if (c.emitted) {
            ASSERT_EQ(emitted.size(), 1U) << c.text;
            EXPECT_EQ(emitted[0].name, "transcript");
            EXPECT_EQ(emitted[0].payload.dump(), c.emitted->dump()) << c.text;
        } else {
            EXPECT_TRUE(emitted.empty()) << c.text;
        }
        if (c.error.empty()) {
            EXPECT_TRUE(lines.empty()) << c.text << ": " << (lines.empty() ? "" : lines[0]);
        } else {
            EXPECT_THAT(lines, ElementsAre("[deepgram:mic] Failed to parse response: " + c.error)) << c.text;
        }
    }
}

TEST_F(ReaderTest, PayloadKeysAreInTheirFixedOrder) {
    EventLog log;
    audio::TranscriptRelay relay(log.emitter(), "mic");
    relay.on_text(result("hello"));
    ASSERT_EQ(log.events().size(), 1U);
    EXPECT_EQ(log.events()[0].payload.dump(), R"({"confidence":0.98,"is_final":true,"speech_final":false,"text":"hello"})");
}

TEST_F(ReaderTest, FirstTranscriptLineOnceWithEightyCodePointsAndEscapedControls) {
    EventLog log;
    audio::TranscriptRelay relay(log.emitter(), "system");
    EXPECT_EQ(relay.event_name(), "system-transcript");
    relay.on_text(result(""));  // skipped: does not count as the first
    std::string text = "é\nline\x1b";
    while (text.size() < 200) text += "ab";
    relay.on_text(result(text));
    log.fail_with("window is gone");
    relay.on_text(result("second"));

    std::string excerpt = "é\\nline\\u001B";
    for (int i = 0; i < 73; i += 2) excerpt += "ab";
    excerpt.resize(excerpt.size() - 1);  // 7 + 73 = 80 code points
    EXPECT_THAT(diag().lines_with("[deepgram:system] "),
                ElementsAre("[deepgram:system] First transcript: \"" + excerpt + "\"",
                            "[deepgram:system] Failed to emit event: window is gone"));
    ASSERT_EQ(log.events().size(), 1U);
    EXPECT_EQ(log.events()[0].payload["text"], text) << "the event keeps the raw text";

    // The line belongs to the first transcript taken, also when its own emission fails.
    diag().clear();
    EventLog failing;
    failing.fail_with("no listener");
    audio::TranscriptRelay first_fails(failing.emitter(), "mic");
    first_fails.on_text(result("hi"));
    EXPECT_THAT(diag().lines_with("[deepgram:mic] "),
                ElementsAre("[deepgram:mic] First transcript: \"hi\"", "[deepgram:mic] Failed to emit event: no listener"));
}

TEST_F(ReaderTest, EachSessionEmitsUnderItsOwnEventNameAndIgnoresOtherFrames) {
    SpeechServer server;
    std::optional<audio::AudioSender> mic = open(server, "mic");
    std::optional<audio::AudioSender> system = open(server, "system");
    ASSERT_TRUE(server.wait_for_connections(2));
    server.send_binary("binary is ignored", 0);
    server.send_ping(0);
    server.send_text(result("from mic"), 0);
    server.send_text(result("from system"), 1);
    ASSERT_TRUE(events.wait_for(2));
    std::map<std::string, std::string> by_name;
    for (const auto& e : events.events()) by_name[e.name] = e.payload["text"];
    EXPECT_EQ(by_name["transcript"], "from mic");
    EXPECT_EQ(by_name["system-transcript"], "from system");
    EXPECT_EQ(events.events().size(), 2U);
    finish(server, mic, "mic", 0);
    finish(server, system, "system", 1);
}

TEST_F(ReaderTest, ResultsAfterCloseStreamStillArriveUntilTheServiceCloses) {
    // A close message ends the stream in order, also when the service then drops the connection
    // without waiting for the answer or closing TLS.
    for (const bool abrupt : {false, true}) {
        diag().clear();
        EventLog log;
        SpeechServer server;
        auto sender = audio::connect_deepgram(log.emitter(), std::string(TEST_KEY), "mic", server.endpoint());
        ASSERT_TRUE(sender.has_value());
        ASSERT_TRUE(sender->try_send(audio::Close{}));
        ASSERT_TRUE(diag().wait_for("[deepgram:mic] Writer task exiting"));
        server.send_text(result("late result"));
        ASSERT_TRUE(log.wait_for(1));
        if (abrupt) server.send_close_then_drop();
        else server.send_close();
        ASSERT_TRUE(diag().wait_for("[deepgram:mic] Reader task exiting")) << abrupt;
        for (const auto& line : diag().lines()) EXPECT_EQ(line.find("read error"), std::string::npos) << line;
        EXPECT_EQ(log.events()[0].payload["text"], "late result");
    }
}

TEST_F(ReaderTest, ADroppedConnectionIsAReadError) {
    SpeechServer server;
    std::optional<audio::AudioSender> sender = open(server);
    server.drop();
    ASSERT_TRUE(diag().wait_for("[deepgram:mic] Reader task exiting"));
    const auto lines = diag().lines_with("[deepgram:mic] WebSocket read error: ");
    ASSERT_EQ(lines.size(), 1U);
    const auto all = diag().lines_with("[deepgram:mic] ");
    EXPECT_EQ(all.back(), "[deepgram:mic] Reader task exiting");
    sender.reset();
    EXPECT_TRUE(diag().wait_for("[deepgram:mic] Writer task exiting"));
}

}  // namespace
}  // namespace vantrel::test
