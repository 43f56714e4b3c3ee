#pragma once
// The one TLS WebSocket of a speech session, shared by its writer (the send half) and its reader
// (the receive half). Both run on the connection's strand, so Beast sees at most one read and one
// write at a time and never two handlers at once. The socket closes when both halves are gone.
#include <memory>
#include <string>

#include <boost/asio/io_context.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/websocket/stream.hpp>

#include "net/tls_stream.h"

namespace vantrel::audio {

using Strand = boost::asio::strand<boost::asio::io_context::executor_type>;
using WebSocket = boost::beast::websocket::stream<net::TlsStream>;

struct SessionConnection {
    SessionConnection(Strand strand_, std::shared_ptr<net::TlsContext> tls_, std::string tag_)
        : strand(std::move(strand_)), tls(std::move(tls_)), ws(strand, *tls), tag(std::move(tag_)) {}

    // "[deepgram:<tag>] ", the start of every diagnostic line of the session.
    [[nodiscard]] std::string prefix() const { return "[deepgram:" + tag + "] "; }

    Strand strand;
    std::shared_ptr<net::TlsContext> tls;  // outlives the stream that uses it
    WebSocket ws;
    std::string tag;
};

inline constexpr std::string_view KEEPALIVE_MESSAGE = R"({"type":"KeepAlive"})";
inline constexpr std::string_view CLOSE_STREAM_MESSAGE = R"({"type":"CloseStream"})";

}  // namespace vantrel::audio
