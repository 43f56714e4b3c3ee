#pragma once
// What system-audio capture needs of the platform: the default render endpoint opened for loopback
// and read packet by packet, in the shape of the Core Audio capture loop. Every call is made on the
// one thread that opened the client; destroying the client releases everything it holds.
#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>

namespace vantrel::platform {

template <class T>
using LoopbackResult = std::expected<T, std::string>;

struct FormatGuid {
    std::uint32_t data1 = 0;
    std::uint16_t data2 = 0;
    std::uint16_t data3 = 0;
    std::array<std::uint8_t, 8> data4{};
    bool operator==(const FormatGuid&) const = default;
};

inline constexpr std::uint16_t FORMAT_TAG_PCM = 1;
inline constexpr std::uint16_t FORMAT_TAG_IEEE_FLOAT = 3;
inline constexpr std::uint16_t FORMAT_TAG_EXTENSIBLE = 0xFFFE;
inline constexpr FormatGuid SUBTYPE_PCM{0x00000001, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
inline constexpr FormatGuid SUBTYPE_IEEE_FLOAT{0x00000003, 0x0000, 0x0010,
                                               {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};

// The fields of the device's mix format that capture reads; sub_format only for the extensible tag.
struct MixFormat {
    std::uint16_t format_tag = 0;
    std::uint16_t channels = 0;
    std::uint32_t samples_per_sec = 0;
    std::uint16_t block_align = 0;
    std::uint16_t bits_per_sample = 0;
    FormatGuid sub_format{};
};

inline constexpr std::uint32_t BUFFER_FLAG_SILENT = 0x2;

struct LoopbackPacket {
    const std::uint8_t* data = nullptr;
    std::uint32_t frames = 0;
    std::uint32_t flags = 0;
};

// Failures carry the system's description of the failing call's result; the caller names the step.
class LoopbackClient {
public:
    virtual ~LoopbackClient() = default;
    virtual LoopbackResult<MixFormat> mix_format() = 0;
    // Shared-mode loopback on the mix format itself; the mix format is freed afterwards either way.
    virtual LoopbackResult<void> initialize(std::int64_t buffer_duration_100ns) = 0;
    virtual LoopbackResult<void> open_capture_service() = 0;
    virtual LoopbackResult<void> start() = 0;
    // Frames in the next packet; 0 when none is waiting.
    virtual LoopbackResult<std::uint32_t> next_packet_size() = 0;
    virtual LoopbackResult<LoopbackPacket> get_buffer() = 0;
    virtual LoopbackResult<void> release_buffer(std::uint32_t frames) = 0;
    virtual void stop() = 0;
    // Whether the system has since made another endpoint the default one; the client stays on the
    // endpoint it opened. Where the platform tells no such change, never.
    virtual bool default_endpoint_changed() { return false; }
};

// Opens the default render endpoint for loopback on the calling thread. Here a failure is the
// whole text of the failing step, since the steps differ between platforms.
using LoopbackOpener = std::function<LoopbackResult<std::unique_ptr<LoopbackClient>>()>;

LoopbackResult<std::unique_ptr<LoopbackClient>> open_default_loopback();

}  // namespace vantrel::platform
