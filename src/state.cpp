#include "state.h"

#include <nlohmann/json.hpp>

namespace vantrel {

IoError IoError::from_os(int code, std::string system_message) { return {code, std::move(system_message)}; }

IoError IoError::custom(std::string message) { return {std::nullopt, std::move(message)}; }

std::string IoError::text() const {
    if (!code_) return message_;
    return message_ + " (os error " + std::to_string(*code_) + ")";
}

std::string AppError::message() const {
    if (const auto* io = std::get_if<IoError>(&payload_)) return io->text();
    return std::get<std::string>(payload_);
}

std::string AppError::display() const {
    const char* prefix = "";
    switch (kind_) {
        case Kind::Audio: prefix = "Audio error: "; break;
        case Kind::Window: prefix = "Window error: "; break;
        case Kind::Auth: prefix = "Auth error: "; break;
        case Kind::ScreenCapture: prefix = "Screen capture error: "; break;
        case Kind::Io: prefix = "IO error: "; break;
    }
    return prefix + message();
}

nlohmann::json AppError::to_page() const { return display(); }

}  // namespace vantrel
