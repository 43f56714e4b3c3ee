#pragma once
// The stand-in program's side of its control protocol (stand_in_protocol.h): the servers it hosts
// for tests in another process, opened, read, acted on and closed by request.
#include <map>
#include <memory>

#include <nlohmann/json.hpp>

#include "support/speech_server.h"

namespace vantrel::test::stand_in {

class Control {
public:
    // The reply to one request; throws on a request it cannot carry out.
    nlohmann::json handle(const nlohmann::json& request);

private:
    nlohmann::json open(const nlohmann::json& request);
    SpeechServer& server(const nlohmann::json& request);

    std::map<int, std::unique_ptr<SpeechServer>> servers_;
    int next_id_ = 1;
};

}  // namespace vantrel::test::stand_in
