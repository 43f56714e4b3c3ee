#include "net/schannel/engine.h"

#include <cstring>

#include <boost/asio/error.hpp>

#include "net/schannel/error.h"
#include "platform/windows/text.h"

namespace vantrel::net::schannel {
namespace {

namespace asio = boost::asio;
using boost::system::error_code;

constexpr unsigned long REQUEST_FLAGS = ISC_REQ_SEQUENCE_DETECT | ISC_REQ_REPLAY_DETECT | ISC_REQ_CONFIDENTIALITY |
                                        ISC_REQ_ALLOCATE_MEMORY | ISC_REQ_STREAM | ISC_REQ_MANUAL_CRED_VALIDATION;
constexpr DWORD ACCEPTED_PROTOCOLS = SP_PROT_TLS1_2_CLIENT | SP_PROT_TLS1_3_CLIENT;
// One TLS record and then some: a read never has to grow the buffer twice for one record.
constexpr std::size_t READ_CHUNK = 17 * 1024;

SecBuffer buffer_of(unsigned long type, void* data = nullptr, std::size_t size = 0) {
    return {static_cast<unsigned long>(size), type, data};
}

}  // namespace

Engine::Engine(Context& context) : context_(context), request_flags_(REQUEST_FLAGS) {}

SECURITY_STATUS Engine::initialize(std::vector<char>& output) {
    const bool first = !started_;
    started_ = true;
    SecBuffer in[2] = {buffer_of(SECBUFFER_TOKEN, input_.data(), input_size_), buffer_of(SECBUFFER_EMPTY)};
    SecBufferDesc in_desc{SECBUFFER_VERSION, 2, in};
    SecBuffer out[1] = {buffer_of(SECBUFFER_TOKEN)};
    SecBufferDesc out_desc{SECBUFFER_VERSION, 1, out};
    unsigned long granted = 0;
    CtxtHandle* current = first ? nullptr : security_.get();
    CtxtHandle* next = first ? security_.receive() : security_.get();
    const SECURITY_STATUS status =
        InitializeSecurityContextW(context_.credentials(), current, host_.data(), request_flags_, 0, 0,
                                   first ? nullptr : &in_desc, 0, next, &out_desc, &granted, nullptr);
    const ContextBuffer token(out[0].pvBuffer);
    if (token && out[0].cbBuffer > 0) {
        const auto* bytes = static_cast<const char*>(token.get());
        output.insert(output.end(), bytes, bytes + out[0].cbBuffer);
    }
    if (status == SEC_E_INCOMPLETE_MESSAGE) {
        need_more_ = true;
    } else if (status == SEC_I_INCOMPLETE_CREDENTIALS) {
        // Nothing of the input was taken: the next call gets the same bytes.
    } else if (!first) {
        if (in[1].BufferType == SECBUFFER_EXTRA) keep_unread(in[1]);
        else input_size_ = 0;
    }
    return status;
}

// The bytes after what a call took are the start of the next record: they move to the front.
void Engine::keep_unread(const SecBuffer& extra) {
    const std::size_t kept = std::min<std::size_t>(extra.cbBuffer, input_size_);
    std::memmove(input_.data(), input_.data() + input_size_ - kept, kept);
    input_size_ = kept;
}

bool Engine::handshake_goes_on(SECURITY_STATUS status) {
    if (status == SEC_I_CONTINUE_NEEDED) return true;
    if (status != SEC_I_INCOMPLETE_CREDENTIALS || (request_flags_ & ISC_REQ_USE_SUPPLIED_CREDS) != 0) return false;
    // The server asks for a client certificate. Told to use only the credentials it was given,
    // which hold none, Secure Channel answers with no certificate and the server decides whether
    // that will do.
    request_flags_ |= ISC_REQ_USE_SUPPLIED_CREDS;
    return true;
}

error_code Engine::settle() {
    SecPkgContext_ConnectionInfo connection{};
    SECURITY_STATUS query = QueryContextAttributesW(security_.get(), SECPKG_ATTR_CONNECTION_INFO, &connection);
    if (query == SEC_E_OK && (connection.dwProtocol & ACCEPTED_PROTOCOLS) == 0) query = SEC_E_ALGORITHM_MISMATCH;
    PCCERT_CONTEXT raw = nullptr;
    if (query == SEC_E_OK) query = QueryContextAttributesW(security_.get(), SECPKG_ATTR_REMOTE_CERT_CONTEXT, static_cast<void*>(&raw));
    const Certificate server(raw);
    if (query == SEC_E_OK) query = QueryContextAttributesW(security_.get(), SECPKG_ATTR_STREAM_SIZES, &sizes_);
    if (query != SEC_E_OK) return tls_error(query);
    // Nothing more goes to a server whose certificate the system refuses, a renegotiated one
    // included.
    return context_.verify(server.get(), host_);
}

Want Engine::handshake(const std::string& host, error_code& ec) {
    for (;;) {
        if (established_) return handshake_output_.empty() ? Want::Done : Want::Output;
        if (!started_) host_ = platform::windows::to_wide(host);
        else if (input_size_ == 0 || need_more_) return Want::Input;

        const SECURITY_STATUS status = initialize(handshake_output_);
        if (status == SEC_E_INCOMPLETE_MESSAGE) return Want::Input;
        if (handshake_goes_on(status)) {
            if (!handshake_output_.empty()) return Want::Output;
            continue;
        }
        if (status != SEC_E_OK) {
            ec = tls_error(status);
            return Want::Done;
        }
        ec = settle();
        if (ec) return Want::Done;
        established_ = true;
    }
}

asio::const_buffer Engine::handshake_output() const {
    return asio::buffer(handshake_output_.data(), handshake_output_.size());
}

Want Engine::read(error_code& ec) {
    for (;;) {
        if (plaintext_offset_ < plaintext_.size()) return Want::Done;
        if (closed_) {
            ec = asio::error::eof;
            return Want::Done;
        }

        if (renegotiating_) {
            // The first call goes at once with what followed the message, even nothing, as
            // DecryptMessage's documentation asks; the later ones wait for the server.
            if (renegotiation_started_ && (input_size_ == 0 || need_more_)) return Want::Input;
            renegotiation_started_ = true;
            const SECURITY_STATUS status = initialize(control_output_);
            if (status == SEC_E_INCOMPLETE_MESSAGE) return Want::Input;
            if (handshake_goes_on(status)) continue;
            if (status != SEC_E_OK) {
                ec = tls_error(status);
                return Want::Done;
            }
            ec = settle();
            if (ec) return Want::Done;
            renegotiating_ = false;
            continue;
        }
        if (input_size_ == 0 || need_more_) return Want::Input;

        SecBuffer buffers[4] = {buffer_of(SECBUFFER_DATA, input_.data(), input_size_), buffer_of(SECBUFFER_EMPTY),
                                buffer_of(SECBUFFER_EMPTY), buffer_of(SECBUFFER_EMPTY)};
        SecBufferDesc desc{SECBUFFER_VERSION, 4, buffers};
        const SECURITY_STATUS status = DecryptMessage(security_.get(), &desc, 0, nullptr);
        if (status == SEC_E_INCOMPLETE_MESSAGE) {
            need_more_ = true;
            return Want::Input;
        }
        if (status != SEC_E_OK && status != SEC_I_CONTEXT_EXPIRED && status != SEC_I_RENEGOTIATE) {
            ec = tls_error(status);
            return Want::Done;
        }
        // Decrypted in place: the plaintext is copied out before the unread rest moves.
        plaintext_.clear();
        plaintext_offset_ = 0;
        const SecBuffer* extra = nullptr;
        for (const SecBuffer& buffer : buffers) {
            if (buffer.BufferType == SECBUFFER_DATA && buffer.cbBuffer > 0) {
                const auto* bytes = static_cast<const char*>(buffer.pvBuffer);
                plaintext_.assign(bytes, bytes + buffer.cbBuffer);
            } else if (buffer.BufferType == SECBUFFER_EXTRA && buffer.cbBuffer > 0) {
                extra = &buffer;
            }
        }
        if (extra != nullptr) keep_unread(*extra);
        else input_size_ = 0;
        if (status == SEC_I_CONTEXT_EXPIRED) closed_ = true;
        if (status == SEC_I_RENEGOTIATE) {
            renegotiating_ = true;
            renegotiation_started_ = false;
        }
    }
}

asio::const_buffer Engine::plaintext() const {
    return asio::buffer(plaintext_.data() + plaintext_offset_, plaintext_.size() - plaintext_offset_);
}

void Engine::consume_plaintext(std::size_t bytes) { plaintext_offset_ += bytes; }

asio::mutable_buffer Engine::prepare_record(std::size_t plaintext) {
    record_.resize(sizes_.cbHeader + plaintext + sizes_.cbTrailer);
    record_size_ = 0;
    return asio::buffer(record_.data() + sizes_.cbHeader, plaintext);
}

Want Engine::seal_record(error_code& ec) {
    const std::size_t plaintext = record_.size() - sizes_.cbHeader - sizes_.cbTrailer;
    char* data = record_.data();
    SecBuffer buffers[4] = {buffer_of(SECBUFFER_STREAM_HEADER, data, sizes_.cbHeader),
                            buffer_of(SECBUFFER_DATA, data + sizes_.cbHeader, plaintext),
                            buffer_of(SECBUFFER_STREAM_TRAILER, data + sizes_.cbHeader + plaintext, sizes_.cbTrailer),
                            buffer_of(SECBUFFER_EMPTY)};
    SecBufferDesc desc{SECBUFFER_VERSION, 4, buffers};
    const SECURITY_STATUS status = EncryptMessage(security_.get(), 0, &desc, 0);
    if (status != SEC_E_OK) {
        ec = tls_error(status);
        return Want::Done;
    }
    // The trailer may come out shorter than its room; the parts stay where they are.
    record_size_ = buffers[0].cbBuffer + buffers[1].cbBuffer + buffers[2].cbBuffer;
    return Want::Output;
}

asio::mutable_buffer Engine::input_space() {
    if (input_.size() < input_size_ + READ_CHUNK) input_.resize(input_size_ + READ_CHUNK);
    return asio::buffer(input_.data() + input_size_, READ_CHUNK);
}

void Engine::input_received(std::size_t bytes) {
    input_size_ += bytes;
    need_more_ = false;
}

}  // namespace vantrel::net::schannel
