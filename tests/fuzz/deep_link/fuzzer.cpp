// A deep-link URL as it arrives on the command line or from a second start.
#include <string>

#include "fuzz_support.h"
#include "shell/url.h"

using vantrel::fuzz::check;
using vantrel::shell::Url;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto url = Url::parse(vantrel::fuzz::as_text(data, size));
    if (!url) return 0;
    const std::string& text = url->text();
    // The text goes to the page in JSON and into log lines: printable ASCII only.
    for (const char c : text) check(c >= 0x20 && c <= 0x7E);
    check(text.starts_with(std::string(url->scheme()) + ":"));
    // A written URL reads back as itself: the page and the log see the same link as the program.
    const auto again = Url::parse(text);
    check(again && *again == *url);
    return 0;
}
