#include "json/bounded_parse.h"

namespace vantrel::json {
namespace {

using Json = nlohmann::json;

// nlohmann's own value builder, stopped as soon as a container opens too deep.
class DepthLimitedBuilder {
public:
    DepthLimitedBuilder(Json& root, std::size_t max_depth) : builder_(root, false), max_depth_(max_depth) {}

    bool null() { return builder_.null(); }
    bool boolean(bool value) { return builder_.boolean(value); }
    bool number_integer(Json::number_integer_t value) { return builder_.number_integer(value); }
    bool number_unsigned(Json::number_unsigned_t value) { return builder_.number_unsigned(value); }
    bool number_float(Json::number_float_t value, const Json::string_t& text) { return builder_.number_float(value, text); }
    bool string(Json::string_t& value) { return builder_.string(value); }
    bool binary(Json::binary_t& value) { return builder_.binary(value); }
    bool key(Json::string_t& value) { return builder_.key(value); }
    bool start_object(std::size_t size) { return enter() && builder_.start_object(size); }
    bool end_object() { return leave(), builder_.end_object(); }
    bool start_array(std::size_t size) { return enter() && builder_.start_array(size); }
    bool end_array() { return leave(), builder_.end_array(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) {
        error_ = error.what();
        return false;
    }

    [[nodiscard]] const std::string& error() const { return error_; }

private:
    bool enter() {
        if (++depth_ <= max_depth_) return true;
        error_ = "nested deeper than " + std::to_string(max_depth_) + " levels";
        return false;
    }
    void leave() { --depth_; }

    nlohmann::detail::json_sax_dom_parser<Json> builder_;
    std::size_t max_depth_;
    std::size_t depth_ = 0;
    std::string error_;
};

}  // namespace

std::expected<nlohmann::json, std::string> parse_bounded(std::string_view text, std::size_t max_depth) {
    Json value;
    DepthLimitedBuilder builder(value, max_depth);
    if (Json::sax_parse(text, &builder)) return value;
    return std::unexpected(builder.error().empty() ? std::string("the text is not JSON") : builder.error());
}

}  // namespace vantrel::json
