#pragma once
// Which document each window shows, as the bridge sees it. A page document announces itself once,
// at its start, with a nonce of its own; what it registered (event listeners) and what it asked
// (calls still running) belong to that document and die with it. Another document in the window,
// a page outside the program's origin or a crashed web process ends it.
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

namespace vantrel::shell {

struct PageDocument {
    std::uint64_t generation = 0;
    std::string nonce;  // empty until a document has announced itself
    bool live = true;   // false once the window shows nothing the bridge may talk to
};

class PageDocuments {
public:
    // A document announced itself in the window; it replaces whatever was there. Its generation.
    std::uint64_t begin(const std::string& label, std::string nonce);
    // The window's document went away with no page of ours after it. The generation that follows.
    std::uint64_t end(const std::string& label);
    // Before anything is known the window counts as showing its first document, generation 0.
    [[nodiscard]] PageDocument current(const std::string& label) const;
    // Whether that generation is still the window's live document.
    [[nodiscard]] bool is_current(const std::string& label, std::uint64_t generation) const;

private:
    mutable std::mutex mutex_;
    std::map<std::string, PageDocument, std::less<>> documents_;
};

}  // namespace vantrel::shell
