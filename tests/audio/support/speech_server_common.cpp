// What both builds of the stand-in share.
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "support/speech_server.h"

namespace vantrel::test {

audio::DeepgramEndpoint SpeechServer::endpoint() const {
    audio::DeepgramEndpoint endpoint;
    endpoint.host = "localhost";
    endpoint.port = port_;
    endpoint.trusted_ca_pem = ca_pem_;
    endpoint.connect_timeout = std::chrono::seconds(5);
    return endpoint;
}

std::uint16_t refused_port() {
    namespace net = boost::asio;
    net::io_context io;
    net::ip::tcp::acceptor acceptor(io, {net::ip::make_address("127.0.0.1"), 0});
    return acceptor.local_endpoint().port();  // closed again on return
}

}  // namespace vantrel::test
