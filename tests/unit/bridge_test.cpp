#include <gtest/gtest.h>

#include <mutex>
#include <stdexcept>
#include <thread>

#include "commands/command_support.h"
#include "diagnostics.h"
#include "shell/command_pool.h"
#include "shell/args.h"
#include "support/test_app.h"

namespace vantrel {
namespace {

using testing::PendingCall;
using testing::TestApp;
using nlohmann::json;

TEST(CommandBridge, NamesMatchExactly) {
    TestApp app;
    EXPECT_TRUE(app.call("quit_app").ok);
    EXPECT_EQ(app.backend().exit_code, 0);
    for (const std::string name : {"Quit_app", "quit_app ", "quit", "QUIT_APP", "", "quit_app\n"}) {
        const auto outcome = app.call(name);
        EXPECT_FALSE(outcome.ok) << name;
        EXPECT_EQ(outcome.value, json("Command " + name + " not found")) << name;
    }
}

TEST(CommandBridge, BodyOfCommandsWithoutArgumentsIsIgnored) {
    TestApp app;
    for (const json& body : {json::object(), json::array({1, 2}), json("text"), json(nullptr), json{{"extra", 1}}}) {
        EXPECT_EQ(app.call("quit_app", body).value, json(nullptr)) << body.dump();
    }
    EXPECT_TRUE(app.call("quit_app", std::vector<std::uint8_t>{1, 2, 3}).ok);
}

TEST(CommandBridge, EveryCallIsSettledOnceUnderConcurrency) {
    TestApp app;
    std::vector<PendingCall> calls(64);
    std::vector<std::thread> senders;
    for (int t = 0; t < 4; ++t) {
        senders.emplace_back([&, t] {
            for (int i = t; i < 64; i += 4) app.start(i % 2 ? "quit_app" : "no_such", json::object(), calls[i]);
        });
    }
    for (auto& sender : senders) sender.join();
    for (int i = 0; i < 64; ++i) {
        EXPECT_EQ(calls[i].wait().ok, i % 2 == 1);
        EXPECT_EQ(calls[i].settles(), 1);
    }
}

TEST(CommandBridge, ACallWhoseBodyThrowsIsStillAnswered) {
    std::vector<std::string> lines;
    std::mutex lines_mutex;
    diag::set_sink([&](diag::Stream, std::string_view line) {
        std::lock_guard lock(lines_mutex);
        lines.emplace_back(line);
    });
    PendingCall thrown;
    shell::spawn_call({"capture_screen", json::object(), "main", {}, thrown.resolver()},
                      [](shell::Invoke&) { throw std::runtime_error("out of resources"); });
    EXPECT_EQ(thrown.wait().value, json("command capture_screen failed: out of resources"));
    EXPECT_FALSE(thrown.wait().ok);

    // A body that answered before it threw keeps its answer.
    PendingCall answered;
    shell::spawn_call({"quit_app", json::object(), "main", {}, answered.resolver()}, [](shell::Invoke& call) {
        call.resolver.resolve(nullptr);
        throw std::runtime_error("late");
    });
    EXPECT_TRUE(answered.wait().ok);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(answered.settles(), 1);
    diag::set_sink({});
    std::lock_guard lock(lines_mutex);
    EXPECT_EQ(lines.front(), "[shell] command capture_screen failed: out of resources");
}

TEST(CommandBridge, ResolverSettlesOnlyOnce) {
    PendingCall pending;
    auto resolver = pending.resolver();
    resolver.resolve(1);
    resolver.reject("late");
    resolver.resolve(2);
    EXPECT_EQ(pending.settles(), 1);
    EXPECT_EQ(pending.wait().value, json(1));
}

struct ArgCase {
    const char* name;
    shell::InvokeBody body;
    const char* key;
    bool number;
    std::variant<double, std::string> expected;  // value, or the whole error text
    bool ok;
};

TEST(CommandArguments, ReadingRulesAndErrorTexts) {
    const ArgCase cases[] = {
        {"integer", json{{"width", 480}}, "width", true, 480.0, true},
        {"fraction", json{{"height", 320.5}}, "height", true, 320.5, true},
        {"exponent", json{{"width", 1e3}}, "width", true, 1000.0, true},
        {"negative zero", json::parse(R"({"opacity":-0.0})"), "opacity", true, -0.0, true},
        {"extra members ignored", json{{"width", 1}, {"other", "x"}}, "width", true, 1.0, true},
        {"missing key", json{{"width", 1}}, "height", true,
         "invalid args `height` for command `set_window_size`: command set_window_size missing required key height",
         false},
        {"snake case is another key", json{{"api_key", "k"}}, "apiKey", false,
         "invalid args `apiKey` for command `set_window_size`: command set_window_size missing required key apiKey",
         false},
        {"not an object", json::array({1, 2}), "width", true,
         "invalid args `width` for command `set_window_size`: command set_window_size missing required key width",
         false},
        {"string for number", json{{"opacity", "0.5"}}, "opacity", true,
         "invalid args `opacity` for command `set_window_size`: invalid type: string \"0.5\", expected f64", false},
        {"null for number", json{{"width", nullptr}}, "width", true,
         "invalid args `width` for command `set_window_size`: invalid type: null, expected f64", false},
        {"bool for number", json{{"width", true}}, "width", true,
         "invalid args `width` for command `set_window_size`: invalid type: boolean `true`, expected f64", false},
        {"object for string", json{{"apiKey", json::object()}}, "apiKey", false,
         "invalid args `apiKey` for command `set_window_size`: invalid type: map, expected a string", false},
        {"number for string", json{{"apiKey", 5}}, "apiKey", false,
         "invalid args `apiKey` for command `set_window_size`: invalid type: integer `5`, expected a string", false},
        {"fraction for string", json{{"apiKey", 1.5}}, "apiKey", false,
         "invalid args `apiKey` for command `set_window_size`: invalid type: floating point `1.5`, expected a string",
         false},
        {"array for string", json{{"apiKey", json::array()}}, "apiKey", false,
         "invalid args `apiKey` for command `set_window_size`: invalid type: sequence, expected a string", false},
        {"string", json{{"apiKey", "dg-key"}}, "apiKey", false, std::string("dg-key"), true},
        {"bytes payload", std::vector<std::uint8_t>{1}, "width", true,
         "invalid args `width` for command `set_window_size`: command set_window_size expected a value for key width "
         "but the IPC call used a bytes payload",
         false},
    };
    for (const auto& c : cases) {
        const shell::Invoke invoke{"set_window_size", c.body, "main", {}, shell::InvokeResolver({})};
        if (c.number) {
            auto value = shell::read_number_arg(invoke, c.key);
            ASSERT_EQ(value.has_value(), c.ok) << c.name;
            if (c.ok) {
                EXPECT_EQ(*value, std::get<double>(c.expected)) << c.name;
                EXPECT_EQ(std::signbit(*value), std::signbit(std::get<double>(c.expected))) << c.name;
            } else {
                EXPECT_EQ(value.error(), std::get<std::string>(c.expected)) << c.name;
            }
        } else {
            auto value = shell::read_string_arg(invoke, c.key);
            ASSERT_EQ(value.has_value(), c.ok) << c.name;
            EXPECT_EQ(c.ok ? *value : value.error(), std::get<std::string>(c.expected)) << c.name;
        }
    }
}

TEST(CommandArguments, MissingStateIsReportedWithTheBridgeText) {
    shell::AppBuilder builder;  // nothing managed
    TestApp app(std::move(builder));
    PendingCall pending;
    const shell::Invoke invoke{"take_pending_deep_link", json::object(), "main", app.handle(), pending.resolver()};
    EXPECT_EQ(commands::state_of(invoke), nullptr);
    EXPECT_EQ(pending.wait().value, json("state not managed for field `state` on command `take_pending_deep_link`. "
                                         "You must call `.manage()` before using this command"));
}

// The page's messages as the web view delivers them: the envelope, then the call's own body.
class PageMessages : public ::testing::Test {
protected:
    std::vector<std::string> settle_scripts() {
        app.backend().flush();
        std::vector<std::string> found;
        for (const auto& script : app.main_window().scripts) {
            if (script.find("__settle(") != std::string::npos) found.push_back(script);
        }
        return found;
    }
    void send(const std::string& url, const std::string& text) {
        app.backend().post([&, url, text] { app.handle().core().on_page_message({"main", url, text}); });
        app.backend().flush();
    }
    TestApp app;
};

TEST_F(PageMessages, UnreadableBodiesAreRejectedNotThrown) {
    for (const char* body : {"1e400", "{\"w\":\"\\ud800\"}", "{", "[1,]"}) {
        app.main_window().scripts.clear();
        send("vantrel-asset://app/index.html", json{{"id", 7}, {"cmd", "quit_app"}, {"args", body}}.dump());
        // The task settles asynchronously; wait for it.
        for (int i = 0; i < 100 && settle_scripts().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const auto scripts = settle_scripts();
        ASSERT_EQ(scripts.size(), 1u) << body;
        EXPECT_NE(scripts[0].find("__settle(7,false,\"invalid args body for command `quit_app`"), std::string::npos)
            << scripts[0];
    }
    EXPECT_EQ(app.backend().exit_code, -1);
}

TEST_F(PageMessages, ForeignPagesGetNoAnswer) {
    for (const char* url : {"http://127.0.0.1:8000/index.html", "https://example.org/", "about:blank",
                            "vantrel-asset://other/index.html", ""}) {
        send(url, json{{"id", 1}, {"cmd", "quit_app"}, {"args", "{}"}}.dump());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(settle_scripts().empty());
    EXPECT_EQ(app.backend().exit_code, -1);
}

TEST_F(PageMessages, OwnPageIsAnswered) {
    send("vantrel-asset://app/index.html?x=1", json{{"id", 3}, {"cmd", "nope"}, {"args", "{}"}}.dump());
    const auto scripts = settle_scripts();
    ASSERT_EQ(scripts.size(), 1u);
    EXPECT_NE(scripts[0].find("__settle(3,false,\"Command nope not found\")"), std::string::npos);
}

}  // namespace
}  // namespace vantrel
