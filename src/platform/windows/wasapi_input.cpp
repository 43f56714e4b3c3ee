// The microphone on Core Audio: the default capture endpoint in shared mode, read as 32-bit float
// at the mix format's rate and channel count by a polling thread of our own, which plays the
// audio-input library's capture thread.
#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "diagnostics.h"
#include "platform/audio_input.h"
#include "platform/windows/failure_text.h"
#include "platform/windows/wasapi_capture.h"

#include <ksmedia.h>

namespace vantrel::platform::windows {
namespace {

// A poll that wakes late (Windows wakes a sleeping thread on its timer tick, about every 15.6 ms,
// later still on a busy machine) must find the audio of the whole wait still there: the buffer
// holds far more than one wait, and a poll adds no latency however large the buffer is.
constexpr REFERENCE_TIME MIC_BUFFER_DURATION = 2000000;  // 200 ms
constexpr DWORD MIC_POLL_MS = 5;

std::string text_of(HRESULT result) { return failure_text(static_cast<std::uint32_t>(result)); }

AudioResult<ComPtr<IAudioClient>> activate_client(IMMDevice& device) {
    ComPtr<IAudioClient> client;
    HRESULT result = device.Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr, reinterpret_cast<void**>(client.GetAddressOf()));
    if (SUCCEEDED(result) && !client) result = E_POINTER;
    if (FAILED(result)) return std::unexpected(text_of(result));
    return client;
}

bool is_float(const WAVEFORMATEX& format) {
    if (format.wFormatTag == WAVE_FORMAT_IEEE_FLOAT) return format.wBitsPerSample == 32;
    if (format.wFormatTag == WAVE_FORMAT_EXTENSIBLE && format.cbSize >= 22) {
        return IsEqualGUID(reinterpret_cast<const WAVEFORMATEXTENSIBLE&>(format).SubFormat, KSDATAFORMAT_SUBTYPE_IEEE_FLOAT) &&
               format.wBitsPerSample == 32;
    }
    return false;
}

class WasapiInputStream final : public InputStream {
public:
    WasapiInputStream(std::unique_ptr<ComApartment> apartment, std::unique_ptr<DefaultEndpointWatch> watch,
                      ComPtr<IAudioClient> client, ComPtr<IAudioCaptureClient> capture, std::uint16_t channels,
                      InputDataCallback on_data, InputErrorCallback on_error)
        : apartment_(std::move(apartment)),
          watch_(std::move(watch)),
          client_(std::move(client)),
          capture_(std::move(capture)),
          channels_(channels),
          on_data_(std::move(on_data)),
          on_error_(std::move(on_error)) {}

    ~WasapiInputStream() override {
        stop_ = true;
        if (thread_.joinable()) {
            if (thread_.get_id() == std::this_thread::get_id()) {
                thread_.detach();
            } else {
                thread_.join();
            }
        }
        (void)client_->Stop();
    }

    AudioResult<void> play() override {
        const HRESULT result = client_->Start();
        if (FAILED(result)) return std::unexpected(text_of(result));
        try {
            thread_ = std::thread([this] { poll(); });
        } catch (const std::system_error& error) {
            (void)client_->Stop();
            return std::unexpected(error.code().message());
        }
        return {};
    }

private:
    void poll() {
        ComApartment apartment(COINIT_MULTITHREADED);
        read_until_stopped();
        // One line for the stream, however many: each gap is audio the device or the engine lost.
        if (gaps_ != 0) diag::err("[mic] audio gaps reported by the device: " + std::to_string(gaps_));
    }

    void read_until_stopped() {
        std::vector<float> buffer;
        while (!stop_) {
            // The stream stays on the endpoint it opened, which is no longer the one the user speaks into.
            if (watch_ && watch_->changed()) return on_error_("the default microphone changed");
            UINT32 waiting = 0;
            HRESULT result = capture_->GetNextPacketSize(&waiting);
            while (SUCCEEDED(result) && waiting != 0 && !stop_) {
                BYTE* data = nullptr;
                UINT32 frames = 0;
                DWORD flags = 0;
                result = capture_->GetBuffer(&data, &frames, &flags, nullptr, nullptr);
                if (FAILED(result)) break;
                if ((flags & AUDCLNT_BUFFERFLAGS_DATA_DISCONTINUITY) != 0) ++gaps_;
                const std::size_t samples = std::size_t(frames) * channels_;
                buffer.assign(samples, 0.0F);
                if (data != nullptr && (flags & AUDCLNT_BUFFERFLAGS_SILENT) == 0) {
                    std::memcpy(buffer.data(), data, samples * sizeof(float));
                }
                result = capture_->ReleaseBuffer(frames);
                if (frames != 0) on_data_(buffer);
                if (SUCCEEDED(result)) result = capture_->GetNextPacketSize(&waiting);
            }
            if (FAILED(result)) {
                // The device went away or the stream broke: say so once and deliver nothing more.
                on_error_(text_of(result));
                return;
            }
            Sleep(MIC_POLL_MS);
        }
    }

    // The stream lives on the thread that built it, which may outlive the device's apartment.
    std::unique_ptr<ComApartment> apartment_;
    std::unique_ptr<DefaultEndpointWatch> watch_;
    ComPtr<IAudioClient> client_;
    ComPtr<IAudioCaptureClient> capture_;
    std::uint16_t channels_;
    InputDataCallback on_data_;
    InputErrorCallback on_error_;
    std::atomic<bool> stop_{false};
    std::uint64_t gaps_ = 0;  // packets flagged as not following the one before
    std::thread thread_;
};

}  // namespace

AudioResult<std::unique_ptr<InputStream>> open_wasapi_input_stream(ComPtr<IAudioClient> client, const InputConfig& config,
                                                                  InputDataCallback on_data, InputErrorCallback on_error,
                                                                  std::unique_ptr<DefaultEndpointWatch> watch) {
    auto apartment = std::make_unique<ComApartment>(COINIT_MULTITHREADED);
    WAVEFORMATEX* raw = nullptr;
    HRESULT result = client->GetMixFormat(&raw);
    CoTaskMemory<WAVEFORMATEX> mix(raw);
    if (FAILED(result)) return std::unexpected(text_of(result));
    if (!mix) return std::unexpected(text_of(E_POINTER));

    // 32-bit float at the asked rate and channel count; the mix format itself when it is that.
    WAVEFORMATEXTENSIBLE wanted{};
    wanted.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
    wanted.Format.nChannels = config.channels;
    wanted.Format.nSamplesPerSec = config.sample_rate;
    wanted.Format.wBitsPerSample = 32;
    wanted.Format.nBlockAlign = static_cast<WORD>(config.channels * 4);
    wanted.Format.nAvgBytesPerSec = config.sample_rate * wanted.Format.nBlockAlign;
    wanted.Format.cbSize = 22;
    wanted.Samples.wValidBitsPerSample = 32;
    wanted.dwChannelMask = mix->wFormatTag == WAVE_FORMAT_EXTENSIBLE && mix->cbSize >= 22
                               ? reinterpret_cast<const WAVEFORMATEXTENSIBLE*>(mix.get())->dwChannelMask
                               : 0;
    wanted.SubFormat = KSDATAFORMAT_SUBTYPE_IEEE_FLOAT;
    const bool mix_fits = is_float(*mix) && mix->nChannels == config.channels && mix->nSamplesPerSec == config.sample_rate;
    const DWORD flags = mix_fits ? 0 : AUDCLNT_STREAMFLAGS_AUTOCONVERTPCM | AUDCLNT_STREAMFLAGS_SRC_DEFAULT_QUALITY;
    const WAVEFORMATEX* format = mix_fits ? mix.get() : &wanted.Format;
    result = client->Initialize(AUDCLNT_SHAREMODE_SHARED, flags, MIC_BUFFER_DURATION, 0, format, nullptr);
    if (FAILED(result)) return std::unexpected(text_of(result));

    ComPtr<IAudioCaptureClient> capture;
    result = client->GetService(__uuidof(IAudioCaptureClient), reinterpret_cast<void**>(capture.GetAddressOf()));
    if (SUCCEEDED(result) && !capture) result = E_POINTER;
    if (FAILED(result)) return std::unexpected(text_of(result));
    return std::make_unique<WasapiInputStream>(std::move(apartment), std::move(watch), std::move(client), std::move(capture),
                                               config.channels, std::move(on_data), std::move(on_error));
}

namespace {

class WasapiInputDevice final : public InputDevice {
public:
    WasapiInputDevice(std::unique_ptr<ComApartment> apartment, ComPtr<IMMDeviceEnumerator> enumerator, ComPtr<IMMDevice> device)
        : apartment_(std::move(apartment)), enumerator_(std::move(enumerator)), device_(std::move(device)) {}

    AudioResult<InputConfig> default_input_config() override {
        auto client = activate_client(*device_.Get());
        if (!client) return std::unexpected(client.error());
        WAVEFORMATEX* raw = nullptr;
        const HRESULT result = (*client)->GetMixFormat(&raw);
        CoTaskMemory<WAVEFORMATEX> mix(raw);
        if (FAILED(result)) return std::unexpected(text_of(result));
        if (!mix) return std::unexpected(text_of(E_POINTER));
        return InputConfig{mix->nChannels, static_cast<std::uint32_t>(mix->nSamplesPerSec)};
    }

    AudioResult<std::unique_ptr<InputStream>> build_input_stream_f32(const InputConfig& config,
                                                                  InputDataCallback on_data,
                                                                  InputErrorCallback on_error) override {
        auto client = activate_client(*device_.Get());
        if (!client) return std::unexpected(client.error());
        return open_wasapi_input_stream(std::move(*client), config, std::move(on_data), std::move(on_error),
                                        std::make_unique<DefaultEndpointWatch>(enumerator_, eCapture));
    }

private:
    std::unique_ptr<ComApartment> apartment_;  // released last
    ComPtr<IMMDeviceEnumerator> enumerator_;
    ComPtr<IMMDevice> device_;
};

class WasapiInputHost final : public AudioInputHost {
public:
    std::unique_ptr<InputDevice> default_input_device() override {
        auto apartment = std::make_unique<ComApartment>(COINIT_MULTITHREADED);
        if (FAILED(apartment->result())) return nullptr;
        ComPtr<IMMDeviceEnumerator> enumerator;
        if (FAILED(CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL, __uuidof(IMMDeviceEnumerator),
                                    reinterpret_cast<void**>(enumerator.GetAddressOf()))) ||
            !enumerator) {
            return nullptr;
        }
        ComPtr<IMMDevice> device;
        if (FAILED(enumerator->GetDefaultAudioEndpoint(eCapture, eConsole, device.GetAddressOf())) || !device) {
            return nullptr;
        }
        return std::make_unique<WasapiInputDevice>(std::move(apartment), std::move(enumerator), std::move(device));
    }
};

}  // namespace
}  // namespace vantrel::platform::windows

namespace vantrel::platform {

std::shared_ptr<AudioInputHost> default_audio_input_host(std::chrono::milliseconds) {
    return std::make_shared<windows::WasapiInputHost>();
}

}  // namespace vantrel::platform
