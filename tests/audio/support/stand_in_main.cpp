// vantrel-speech-stand-in: hosts speech-service stand-ins (SpeechServer) for tests that run outside
// this process, such as the Windows build under Wine. It listens for control requests on
// 127.0.0.1, writes that port to the file named by --control-port-file once it accepts them, and
// serves until it is ended by a signal.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/write.hpp>
#include <nlohmann/json.hpp>

#include "support/speech_server.h"
#include "support/stand_in_protocol.h"

namespace {

namespace net = boost::asio;
using net::ip::tcp;
using json = nlohmann::json;
using vantrel::test::SpeechServer;
namespace stand_in = vantrel::test::stand_in;

class Control {
public:
    json handle(const json& request) {
        const std::string op = request.at("op").get<std::string>();
        if (op == "open") return open(request);
        if (op == "close") {
            servers_.erase(request.at("server").get<int>());
            return json::object();
        }
        if (op == "state") return state(server(request));
        if (op == "act") return act(server(request), request);
        throw std::invalid_argument("unknown op: " + op);
    }

private:
    json open(const json& request) {
        SpeechServer::Options options;
        options.handshake = stand_in::handshake_named(request.value("handshake", "accept"));
        if (request.contains("names")) options.certificate_names = request.at("names").get<std::vector<std::string>>();
        auto server = std::make_unique<SpeechServer>(options);
        const int id = next_id_++;
        json reply = {{"server", id}, {"port", server->port()}, {"ca_pem", server->ca_pem()}};
        servers_.emplace(id, std::move(server));
        return reply;
    }

    static json state(const SpeechServer& server) {
        json connections = json::array();
        for (std::size_t i = 0; i < server.connections(); ++i) {
            json frames = json::array();
            for (const auto& frame : server.frames(i)) frames.push_back(stand_in::frame_to_json(frame));
            connections.push_back({{"request", server.raw_request(i)},
                                   {"server_name", server.server_name(i)},
                                   {"closed", server.wait_for_disconnect(i, SpeechServer::Clock::duration::zero())},
                                   {"frames", std::move(frames)}});
        }
        return {{"connections", std::move(connections)}};
    }

    static json act(SpeechServer& server, const json& request) {
        const std::string action = request.at("action").get<std::string>();
        const auto connection = request.at("connection").get<std::size_t>();
        const std::string data = request.value("data", "");
        if (action == "text") server.send_text(data, connection);
        else if (action == "binary") server.send_binary(data, connection);
        else if (action == "ping") server.send_ping(connection);
        else if (action == "close") server.send_close(connection);
        else if (action == "drop") server.drop(connection);
        else if (action == "close_then_drop") server.send_close_then_drop(connection);
        else throw std::invalid_argument("unknown action: " + action);
        return json::object();
    }

    SpeechServer& server(const json& request) {
        const auto found = servers_.find(request.at("server").get<int>());
        if (found == servers_.end()) throw std::invalid_argument("no such server");
        return *found->second;
    }

    std::map<int, std::unique_ptr<SpeechServer>> servers_;
    int next_id_ = 1;
};

void announce(const std::filesystem::path& file, std::uint16_t port) {
    // Written aside and renamed, so whoever waits for the file never reads half a number.
    const std::filesystem::path partial = file.string() + ".partial";
    std::ofstream(partial) << port << '\n';
    std::filesystem::rename(partial, file);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 || std::string(argv[1]) != "--control-port-file") {
        std::fprintf(stderr, "usage: %s --control-port-file FILE\n", argv[0]);
        return 2;
    }
    net::io_context io;
    tcp::acceptor acceptor(io, {net::ip::make_address("127.0.0.1"), 0});
    announce(argv[2], acceptor.local_endpoint().port());

    Control control;
    for (;;) {
        tcp::socket socket(io);
        acceptor.accept(socket);
        boost::system::error_code ec;
        std::string line;
        net::read_until(socket, net::dynamic_buffer(line), '\n', ec);
        if (ec) continue;
        json reply;
        try {
            reply = control.handle(json::parse(line.substr(0, line.find('\n'))));
        } catch (const std::exception& e) {
            reply = {{"error", e.what()}};
        }
        net::write(socket, net::buffer(reply.dump() + "\n"), ec);
    }
}
