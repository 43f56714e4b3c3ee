#include "shell/page_documents.h"

namespace vantrel::shell {

std::uint64_t PageDocuments::begin(const std::string& label, std::string nonce) {
    std::lock_guard lock(mutex_);
    auto& document = documents_[label];
    document = {document.generation + 1, std::move(nonce), true};
    return document.generation;
}

std::uint64_t PageDocuments::end(const std::string& label) {
    std::lock_guard lock(mutex_);
    auto& document = documents_[label];
    document = {document.generation + 1, {}, false};
    return document.generation;
}

PageDocument PageDocuments::current(const std::string& label) const {
    std::lock_guard lock(mutex_);
    const auto found = documents_.find(label);
    return found == documents_.end() ? PageDocument{} : found->second;
}

bool PageDocuments::is_current(const std::string& label, std::uint64_t generation) const {
    const auto document = current(label);
    return document.live && document.generation == generation;
}

}  // namespace vantrel::shell
