#include "audio/deepgram/reader.h"

#include <cstdio>
#include <exception>

#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket/error.hpp>
#include <nlohmann/json.hpp>

#include "audio/deepgram/response.h"
#include "diagnostics.h"

namespace vantrel::audio {
namespace {

namespace beast = boost::beast;

constexpr std::size_t FIRST_TRANSCRIPT_EXCERPT = 80;

// The first `count` code points of valid UTF-8 text (the WebSocket layer has checked it).
std::string_view first_code_points(std::string_view text, std::size_t count) {
    std::size_t end = 0;
    for (std::size_t seen = 0; end < text.size(); ++end) {
        const auto byte = static_cast<unsigned char>(text[end]);
        if ((byte & 0xC0U) == 0x80U) continue;
        if (seen++ == count) break;
    }
    return text.substr(0, end);
}

class Reader : public std::enable_shared_from_this<Reader> {
public:
    Reader(EventEmitter emit, std::shared_ptr<SessionConnection> connection, SessionEndHandler on_end)
        : connection_(std::move(connection)), relay_(std::move(emit), connection_->tag), on_end_(std::move(on_end)) {}

    void start() {
        // A close message may be followed by a connection that breaks off before the TLS close;
        // the stream still ended in order then.
        connection_->ws.control_callback([weak = weak_from_this()](beast::websocket::frame_type kind, beast::string_view) {
            if (kind != beast::websocket::frame_type::close) return;
            if (auto self = weak.lock()) self->close_received_ = true;
        });
        read();
    }

    void read() {
        connection_->ws.async_read(buffer_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
            self->on_read(ec);
        });
    }

private:
    void on_read(beast::error_code ec) {
        if (ec) {
            // A close message ends the stream in order; anything else is a failed read.
            const bool closed = ec == beast::websocket::error::closed || close_received_;
            if (!closed) diag::err(connection_->prefix() + "WebSocket read error: " + escape_controls(ec.message()));
            diag::err(connection_->prefix() + "Reader task exiting");
            const std::string reason = closed ? closed_reason() : "the speech session failed: " + escape_controls(ec.message());
            connection_.reset();
            if (on_end_ && on_end_()) relay_.on_end(reason);
            return;
        }
        if (connection_->ws.got_text()) {
            const auto data = buffer_.cdata();
            relay_.on_text(std::string_view(static_cast<const char*>(data.data()), data.size()));
        }
        buffer_.clear();
        read();
    }

    std::string closed_reason() const {
        const auto& close = connection_->ws.reason();
        std::string reason = "the speech service closed the session";
        if (!close.reason.empty()) reason += ": " + escape_controls(std::string(close.reason.data(), close.reason.size()));
        return reason;
    }

    std::shared_ptr<SessionConnection> connection_;
    TranscriptRelay relay_;
    SessionEndHandler on_end_;
    beast::flat_buffer buffer_;
    bool close_received_ = false;
};

}  // namespace

std::string escape_controls(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        // C1 controls are U+0080..U+009F: in UTF-8, C2 followed by 80..9F.
        const bool c1 = byte == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                        static_cast<unsigned char>(text[i + 1]) <= 0x9F;
        if (byte == '\n') out += "\\n";
        else if (byte == '\r') out += "\\r";
        else if (byte == '\t') out += "\\t";
        else if (byte < 0x20 || byte == 0x7F || c1) {
            const unsigned code = c1 ? static_cast<unsigned char>(text[++i]) : byte;
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04X", code);
            out += escaped;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

TranscriptRelay::TranscriptRelay(EventEmitter emit, const std::string& tag)
    : emit_(std::move(emit)),
      prefix_("[deepgram:" + tag + "] "),
      event_(tag == "system" ? "system-transcript" : "transcript") {}

void TranscriptRelay::on_text(std::string_view message) {
    auto response = parse_deepgram_response(message);
    if (!response) {
        diag::err(prefix_ + "Failed to parse response: " + escape_controls(response.error()));
        return;
    }
    if (!response->channel || response->channel->alternatives.empty()) return;
    DeepgramAlternative& first = response->channel->alternatives.front();
    if (first.transcript.empty()) return;

    if (!first_transcript_) {
        first_transcript_ = true;
        diag::err(prefix_ + "First transcript: \"" +
                  escape_controls(first_code_points(first.transcript, FIRST_TRANSCRIPT_EXCERPT)) + "\"");
    }
    const TranscriptPayload payload{first.confidence, response->is_final.value_or(false),
                                    response->speech_final.value_or(false), std::move(first.transcript)};
    try {
        emit_(event_, payload.to_json());
    } catch (const std::exception& e) {
        diag::err(prefix_ + "Failed to emit event: " + escape_controls(e.what()));
    } catch (...) {
        diag::err(prefix_ + "Failed to emit event: unknown error");
    }
}

void TranscriptRelay::on_end(const std::string& reason) {
    diag::err(prefix_ + "Session ended: " + reason);
    try {
        emit_(event_ + "-ended", nlohmann::json{{"reason", reason}});
    } catch (const std::exception& e) {
        diag::err(prefix_ + "Failed to emit event: " + escape_controls(e.what()));
    } catch (...) {
        diag::err(prefix_ + "Failed to emit event: unknown error");
    }
}

void report_session_end(const EventEmitter& emit, const std::string& tag, const std::string& reason) {
    TranscriptRelay(emit, tag).on_end(reason);
}

void deepgram_reader(EventEmitter emit, std::shared_ptr<SessionConnection> connection, SessionEndHandler on_end) {
    auto reader = std::make_shared<Reader>(std::move(emit), std::move(connection), std::move(on_end));
    reader->start();
}

}  // namespace vantrel::audio
