#pragma once
// Speech sessions: one TLS WebSocket per audio source to the streaming speech service. The
// session's writer forwards the audio channel, its reader turns results into transcript events.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "audio/channel.h"
#include "state.h"

namespace vantrel::audio {

class WriterClock;

// Hands an event to the page; must be safe to call from any thread. A failure is reported by
// throwing: the reader logs it and goes on.
using EventEmitter = std::function<void(const std::string& event, const nlohmann::json& payload)>;

// Asked once, on a network thread, when a session's stream has ended, whatever ended it: true
// when the end was the session's own (no stop asked for it) and its source is now off, and the
// page is then told with the session's "-ended" event. It must not block.
using SessionEndHandler = std::function<bool()>;

inline constexpr std::chrono::milliseconds KEEPALIVE_INTERVAL{5000};

// Where a session connects to. The program always uses service(); tests point a session at a
// local stand-in through this struct, never through the environment.
struct DeepgramEndpoint {
    std::string host;  // resolved, verified against the certificate, sent as SNI and as Host
    std::uint16_t port = 443;
    std::string trusted_ca_pem;  // empty: the system's trust store
    // A handshake that stalls would keep the start command from ever answering.
    std::chrono::milliseconds connect_timeout{30000};
    std::chrono::milliseconds keepalive_interval = KEEPALIVE_INTERVAL;
    // Tests only: the clock the keep-alive grid runs on; none, the steady clock.
    std::shared_ptr<WriterClock> writer_clock;
    // Tests only: runs on the session's network strand once the opening steps have succeeded,
    // just before the session opens, so that a test can let the deadline expire at that moment.
    std::function<void()> before_open;

    static DeepgramEndpoint service();
};

// Opens one speech session tagged "mic" or "system" and answers the sender of its audio channel.
// Blocks until the session is open or has failed, so call it from a command worker, never from
// a network thread. The key is used exactly as given and never logged.
Result<AudioSender> connect_deepgram(const EventEmitter& emit, const std::string& api_key, const std::string& tag);
Result<AudioSender> connect_deepgram(const EventEmitter& emit, const std::string& api_key, const std::string& tag,
                                     const DeepgramEndpoint& endpoint, SessionEndHandler on_end = {});

// Tells the page that the session tagged `tag` has ended by itself and why, with the event and the
// log line its reader gives a stream that ends: for a session whose source ended it.
void report_session_end(const EventEmitter& emit, const std::string& tag, const std::string& reason);

}  // namespace vantrel::audio
