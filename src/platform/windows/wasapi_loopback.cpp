#include <cstring>

#include "platform/windows/failure_text.h"
#include "platform/windows/wasapi_capture.h"

#include <ksmedia.h>

namespace vantrel::platform::windows {
namespace {

FormatGuid to_format_guid(const GUID& guid) {
    FormatGuid out{static_cast<std::uint32_t>(guid.Data1), guid.Data2, guid.Data3, {}};
    std::memcpy(out.data4.data(), guid.Data4, 8);
    return out;
}

std::string text_of(HRESULT result) { return failure_text(static_cast<std::uint32_t>(result)); }

class WasapiLoopback final : public LoopbackClient {
public:
    WasapiLoopback(std::unique_ptr<ComApartment> apartment, ComPtr<IMMDeviceEnumerator> enumerator,
                   ComPtr<IMMDevice> device, ComPtr<IAudioClient> client, DWORD stream_flags, EDataFlow flow)
        : apartment_(std::move(apartment)),
          watch_(enumerator ? std::make_unique<DefaultEndpointWatch>(enumerator, flow) : nullptr),
          enumerator_(std::move(enumerator)),
          device_(std::move(device)),
          client_(std::move(client)),
          stream_flags_(stream_flags) {}

    // Members go in reverse order: the mix format, the capture client, the audio client, the
    // device, the enumerator, the watch of the default endpoint, and last the apartment.
    ~WasapiLoopback() override = default;

    LoopbackResult<MixFormat> mix_format() override {
        WAVEFORMATEX* raw = nullptr;
        const HRESULT result = client_->GetMixFormat(&raw);
        mix_.reset(raw);
        if (FAILED(result)) return std::unexpected(text_of(result));
        if (!mix_) return std::unexpected(text_of(E_POINTER));
        MixFormat format{mix_->wFormatTag, mix_->nChannels, static_cast<std::uint32_t>(mix_->nSamplesPerSec),
                         mix_->nBlockAlign, mix_->wBitsPerSample, {}};
        if (mix_->wFormatTag == WAVE_FORMAT_EXTENSIBLE && mix_->cbSize >= 22) {
            format.sub_format = to_format_guid(reinterpret_cast<const WAVEFORMATEXTENSIBLE*>(mix_.get())->SubFormat);
        }
        return format;
    }

    LoopbackResult<void> initialize(std::int64_t buffer_duration_100ns) override {
        if (!mix_) return std::unexpected(text_of(E_POINTER));
        const HRESULT result =
            client_->Initialize(AUDCLNT_SHAREMODE_SHARED, stream_flags_, buffer_duration_100ns, 0, mix_.get(), nullptr);
        mix_.reset();
        if (FAILED(result)) return std::unexpected(text_of(result));
        return {};
    }

    LoopbackResult<void> open_capture_service() override {
        const HRESULT result = client_->GetService(__uuidof(IAudioCaptureClient), reinterpret_cast<void**>(capture_.ReleaseAndGetAddressOf()));
        if (FAILED(result)) return std::unexpected(text_of(result));
        if (!capture_) return std::unexpected(text_of(E_POINTER));
        return {};
    }

    LoopbackResult<void> start() override {
        const HRESULT result = client_->Start();
        if (FAILED(result)) return std::unexpected(text_of(result));
        return {};
    }

    LoopbackResult<std::uint32_t> next_packet_size() override {
        UINT32 frames = 0;
        const HRESULT result = capture_->GetNextPacketSize(&frames);
        if (FAILED(result)) return std::unexpected(text_of(result));
        return frames;
    }

    LoopbackResult<LoopbackPacket> get_buffer() override {
        BYTE* data = nullptr;
        UINT32 frames = 0;
        DWORD flags = 0;
        const HRESULT result = capture_->GetBuffer(&data, &frames, &flags, nullptr, nullptr);
        if (FAILED(result)) return std::unexpected(text_of(result));
        return LoopbackPacket{data, frames, static_cast<std::uint32_t>(flags)};
    }

    LoopbackResult<void> release_buffer(std::uint32_t frames) override {
        const HRESULT result = capture_->ReleaseBuffer(frames);
        if (FAILED(result)) return std::unexpected(text_of(result));
        return {};
    }

    void stop() override { (void)client_->Stop(); }

    bool default_endpoint_changed() override { return watch_ && watch_->changed(); }

private:
    std::unique_ptr<ComApartment> apartment_;
    std::unique_ptr<DefaultEndpointWatch> watch_;
    ComPtr<IMMDeviceEnumerator> enumerator_;
    ComPtr<IMMDevice> device_;
    ComPtr<IAudioClient> client_;
    ComPtr<IAudioCaptureClient> capture_;
    CoTaskMemory<WAVEFORMATEX> mix_;
    DWORD stream_flags_;
};

LoopbackResult<std::unique_ptr<LoopbackClient>> step_failed(const char* step, HRESULT result) {
    return std::unexpected(std::string(step) + " failed: " + text_of(result));
}

}  // namespace

LoopbackResult<std::unique_ptr<LoopbackClient>> open_wasapi_loopback(const LoopbackEndpoint& endpoint) {
    auto apartment = std::make_unique<ComApartment>(COINIT_MULTITHREADED);
    if (FAILED(apartment->result())) return step_failed("CoInitializeEx", apartment->result());

    ComPtr<IMMDeviceEnumerator> enumerator;
    HRESULT result = CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL,
                                      __uuidof(IMMDeviceEnumerator), reinterpret_cast<void**>(enumerator.GetAddressOf()));
    if (SUCCEEDED(result) && !enumerator) result = E_POINTER;
    if (FAILED(result)) return step_failed("CoCreateInstance(MMDeviceEnumerator)", result);

    ComPtr<IMMDevice> device;
    result = enumerator->GetDefaultAudioEndpoint(endpoint.flow, eConsole, device.GetAddressOf());
    if (SUCCEEDED(result) && !device) result = E_POINTER;
    if (FAILED(result)) return step_failed("GetDefaultAudioEndpoint", result);

    ComPtr<IAudioClient> client;
    result = device->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr, reinterpret_cast<void**>(client.GetAddressOf()));
    if (SUCCEEDED(result) && !client) result = E_POINTER;
    if (FAILED(result)) return step_failed("IMMDevice::Activate", result);

    return std::make_unique<WasapiLoopback>(std::move(apartment), std::move(enumerator), std::move(device),
                                            std::move(client), endpoint.stream_flags, endpoint.flow);
}

std::unique_ptr<LoopbackClient> wrap_audio_client(ComPtr<IAudioClient> client, DWORD stream_flags,
                                                  std::unique_ptr<ComApartment> apartment) {
    return std::make_unique<WasapiLoopback>(std::move(apartment), nullptr, nullptr, std::move(client), stream_flags, eRender);
}

}  // namespace vantrel::platform::windows

namespace vantrel::platform {

LoopbackResult<std::unique_ptr<LoopbackClient>> open_default_loopback() {
    return windows::open_wasapi_loopback({});
}

}  // namespace vantrel::platform
