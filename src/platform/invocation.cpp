#include "platform/invocation.h"

#include <optional>

#include "text/utf8.h"

namespace vantrel::platform {
namespace {

constexpr std::string_view kTag = "VIH1";

void put_length(std::string& out, std::size_t value) {
    for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>((value >> shift) & 0xFF);
}

class Reader {
public:
    explicit Reader(std::string_view bytes) : bytes_(bytes) {}
    std::optional<std::uint32_t> length() {
        if (bytes_.size() < 4) return std::nullopt;
        std::uint32_t value = 0;
        for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes_[static_cast<std::size_t>(i)]);
        bytes_.remove_prefix(4);
        return value;
    }
    std::optional<std::string_view> take(std::size_t count) {
        if (bytes_.size() < count) return std::nullopt;
        const auto part = bytes_.substr(0, count);
        bytes_.remove_prefix(count);
        return part;
    }
    [[nodiscard]] bool done() const { return bytes_.empty(); }

private:
    std::string_view bytes_;
};

}  // namespace

std::string encode_handover(const Invocation& invocation) {
    std::string out(kTag);
    put_length(out, invocation.args.size() + 1);
    put_length(out, invocation.working_directory.size());
    out += invocation.working_directory;
    for (const auto& arg : invocation.args) {
        put_length(out, arg.size());
        out += arg;
    }
    return out;
}

std::expected<Invocation, std::string> decode_handover(std::string_view message) {
    if (message.size() > HANDOVER_MAX_BYTES) return std::unexpected("the message is too large");
    Reader reader(message);
    if (reader.take(kTag.size()) != kTag) return std::unexpected("the message is not a hand-over");
    const auto count = reader.length();
    if (!count) return std::unexpected("the message is cut short");
    if (*count == 0) return std::unexpected("the message holds no working folder");
    if (*count > HANDOVER_MAX_ARGS + 1) return std::unexpected("the message holds too many arguments");
    Invocation invocation;
    for (std::uint32_t index = 0; index < *count; ++index) {
        const auto size = reader.length();
        const auto text = size ? reader.take(*size) : std::nullopt;
        if (!text) return std::unexpected("the message is cut short");
        if (!text::is_valid_utf8(*text)) return std::unexpected("the message holds text that is not UTF-8");
        if (index == 0) {
            invocation.working_directory = std::string(*text);
        } else {
            invocation.args.emplace_back(*text);
        }
    }
    if (!reader.done()) return std::unexpected("the message has bytes after its end");
    return invocation;
}

}  // namespace vantrel::platform
