// The Core Audio loops under Wine: the system-audio loop against a scripted audio client of our
// own (Wine cannot loop back), and both loops on Wine's own endpoints where it has them, hearing a
// tone that the test plays into the lane's microphone feed.
#include <windows.h>

#include <audioclient.h>
#include <ksmedia.h>
#include <mmdeviceapi.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <cwchar>
#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <numbers>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "audio/mic.h"
#include "audio/system.h"
#include "diagnostics.h"
#include "failure_shape.h"
#include "platform/windows/wasapi_capture.h"

// Defines the property keys of the header that follows in this file.
#include <initguid.h>

#include <functiondiscoverykeys_devpkey.h>

namespace vantrel::platform::windows {
namespace {

using testing::ends_with_failure_text;

// Each value names the one fake call that returns Script::code instead of succeeding; None lets
// every scripted call succeed.
enum class Failing { None, GetMixFormat, Initialize, GetService, Start, GetNextPacketSize, GetBuffer, ReleaseBuffer };

// One buffer the fake capture client hands out, with samples as interleaved stereo floats (so 960
// samples are 480 frames) and flags as the AUDCLNT_BUFFERFLAGS bits reported with it.
struct Packet {
    std::vector<float> samples;  // interleaved stereo
    DWORD flags = 0;
};

// State shared by a FakeClient, every FakeCapture it creates, and the test. Every fake holds a
// reference to it, so the Script must outlive them all. The loop under test runs on another
// thread, so packets, released and calls are read and written under the mutex.
struct Script {
    std::atomic<Failing> failing{Failing::None};  // may be set while the loop runs
    // The HRESULT every scripted failure returns; the tests below expect its hex form, 0x88890004,
    // at the end of each failure message.
    HRESULT code = AUDCLNT_E_DEVICE_INVALIDATED;
    // Makes GetService report success but hand back no interface.
    bool null_service = false;
    std::mutex mutex;
    std::deque<Packet> packets;
    std::vector<UINT32> released;
    std::vector<std::string> calls;
    // Written by Initialize; the duration is in 100 ns units, so 500000 is 50 ms.
    DWORD init_flags = 0;
    REFERENCE_TIME init_duration = 0;
    std::atomic<long> references{0};  // outstanding references on both fakes

    // Appends under the mutex, because the loop thread calls this while the test may read calls.
    void note(const char* call) {
        std::lock_guard lock(mutex);
        calls.emplace_back(call);
    }
};

// A COM object of ours: reference counted, answering for its own interface and IUnknown.
template <class Interface>
class Fake : public Interface {
public:
    explicit Fake(Script& script) : script_(script) {}
    virtual ~Fake() = default;
    // Hands out this object for IUnknown or its own interface and adds a reference; any other id
    // gets a null pointer and E_NOINTERFACE.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** out) override {
        if (out == nullptr) return E_POINTER;
        if (IsEqualIID(id, __uuidof(IUnknown)) || IsEqualIID(id, __uuidof(Interface))) {
            *out = static_cast<Interface*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // Counts on the object and also in Script::references, so one number shows whether any fake
    // still has a reference outstanding.
    ULONG STDMETHODCALLTYPE AddRef() override {
        ++script_.references;
        return static_cast<ULONG>(++count_);
    }
    // The count starts at zero, so a creator takes the first reference through QueryInterface, as
    // opener_of and GetService do. Releasing that last reference deletes the object.
    ULONG STDMETHODCALLTYPE Release() override {
        --script_.references;
        const long left = --count_;
        if (left == 0) delete this;
        return static_cast<ULONG>(left);
    }

protected:
    Script& script_;

private:
    // Atomic, because the loop thread and the test thread may each take and drop references.
    std::atomic<long> count_{0};
};

// Plays Script::packets back one per GetBuffer and records each ReleaseBuffer.
class FakeCapture final : public Fake<IAudioCaptureClient> {
public:
    using Fake::Fake;
    // The scripted failure is checked before the lock and before any packet is taken, so a failing
    // GetBuffer leaves the queue untouched.
    HRESULT STDMETHODCALLTYPE GetBuffer(BYTE** data, UINT32* frames, DWORD* flags, UINT64*, UINT64*) override {
        if (script_.failing == Failing::GetBuffer) return script_.code;
        std::lock_guard lock(script_.mutex);
        // A caller that asks while nothing waits is told so; the buffer it holds must be released first.
        if (script_.packets.empty()) return AUDCLNT_S_BUFFER_EMPTY;
        // The packet moves into current_, so the data pointer handed out stays valid after the
        // packet leaves the queue, until the next GetBuffer replaces it.
        current_ = std::move(script_.packets.front());
        script_.packets.pop_front();
        // A silent packet's data is not to be read: here it is garbage, as the documentation allows.
        if ((current_.flags & AUDCLNT_BUFFERFLAGS_SILENT) != 0) std::fill(current_.samples.begin(), current_.samples.end(), 7.0F);
        *data = reinterpret_cast<BYTE*>(current_.samples.data());
        *frames = static_cast<UINT32>(current_.samples.size() / 2);
        *flags = current_.flags;
        return S_OK;
    }
    // Records the frame count even when the call is scripted to fail, so the test still sees every
    // release attempt.
    HRESULT STDMETHODCALLTYPE ReleaseBuffer(UINT32 frames) override {
        std::lock_guard lock(script_.mutex);
        script_.released.push_back(frames);
        return script_.failing == Failing::ReleaseBuffer ? script_.code : S_OK;
    }
    // Reports the front packet's frame count (960 samples give 480), or 0 when the queue is empty,
    // which tells a poll that nothing waits.
    HRESULT STDMETHODCALLTYPE GetNextPacketSize(UINT32* frames) override {
        if (script_.failing == Failing::GetNextPacketSize) return script_.code;
        std::lock_guard lock(script_.mutex);
        *frames = script_.packets.empty() ? 0 : static_cast<UINT32>(script_.packets.front().samples.size() / 2);
        return S_OK;
    }

private:
    // The packet whose samples the caller is reading between GetBuffer and ReleaseBuffer.
    Packet current_;
};

// A scripted IAudioClient: the calls the loop makes are noted in Script::calls in order, and each
// GetService builds a new FakeCapture on the same Script.
class FakeClient final : public Fake<IAudioClient> {
public:
    using Fake::Fake;
    // It notes the call and records flags and duration before checking the scripted failure, so a
    // failing Initialize still appears in calls. The expectations require shared mode, no period,
    // no session and some format.
    HRESULT STDMETHODCALLTYPE Initialize(AUDCLNT_SHAREMODE mode, DWORD flags, REFERENCE_TIME duration, REFERENCE_TIME period,
                                         const WAVEFORMATEX* format, LPCGUID session) override {
        script_.note("Initialize");
        script_.init_flags = flags;
        script_.init_duration = duration;
        EXPECT_EQ(mode, AUDCLNT_SHAREMODE_SHARED);
        EXPECT_EQ(period, 0);
        EXPECT_EQ(session, nullptr);
        EXPECT_NE(format, nullptr);
        return script_.failing == Failing::Initialize ? script_.code : S_OK;
    }
    // Calls the script does not drive answer E_NOTIMPL, so a call to any of them comes back as a
    // failure rather than a silent success.
    HRESULT STDMETHODCALLTYPE GetBufferSize(UINT32*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetStreamLatency(REFERENCE_TIME*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetCurrentPadding(UINT32*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE IsFormatSupported(AUDCLNT_SHAREMODE, const WAVEFORMATEX*, WAVEFORMATEX**) override {
        return E_NOTIMPL;
    }
    // The format is allocated with CoTaskMemAlloc because whoever receives a mix format frees it
    // with CoTaskMemFree.
    HRESULT STDMETHODCALLTYPE GetMixFormat(WAVEFORMATEX** out) override {
        script_.note("GetMixFormat");
        if (script_.failing == Failing::GetMixFormat) return script_.code;
        auto* format = static_cast<WAVEFORMATEXTENSIBLE*>(CoTaskMemAlloc(sizeof(WAVEFORMATEXTENSIBLE)));
        *format = {};
        // The fields are, in order: extensible tag, 2 channels, 48000 Hz, 384000 bytes per second
        // (48000 frames × 8), block align 8 (2 channels × 4 bytes), 32 bits, and the 22 extra
        // bytes of the WAVEFORMATEXTENSIBLE part.
        format->Format = {WAVE_FORMAT_EXTENSIBLE, 2, 48000, 48000 * 8, 8, 32, 22};
        format->Samples.wValidBitsPerSample = 32;
        format->dwChannelMask = SPEAKER_FRONT_LEFT | SPEAKER_FRONT_RIGHT;
        // A float subformat makes this the 32-bit float stereo mix that the first test's
        // diagnostics line reports as F32.
        format->SubFormat = KSDATAFORMAT_SUBTYPE_IEEE_FLOAT;
        *out = &format->Format;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetDevicePeriod(REFERENCE_TIME*, REFERENCE_TIME*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Start() override {
        script_.note("Start");
        return script_.failing == Failing::Start ? script_.code : S_OK;
    }
    // Stop never fails, so shutdown paths always complete.
    HRESULT STDMETHODCALLTYPE Stop() override {
        script_.note("Stop");
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Reset() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetEventHandle(HANDLE) override { return E_NOTIMPL; }
    // The failure and null_service are checked before the interface id, so they apply whatever is
    // asked for. The new FakeCapture's only reference is the one QueryInterface stores in out.
    HRESULT STDMETHODCALLTYPE GetService(REFIID id, void** out) override {
        script_.note("GetService");
        if (script_.failing == Failing::GetService) return script_.code;
        if (script_.null_service) {
            *out = nullptr;
            return S_OK;
        }
        if (!IsEqualIID(id, __uuidof(IAudioCaptureClient))) return E_NOINTERFACE;
        auto* capture = new FakeCapture(script_);
        return capture->QueryInterface(id, out);
    }
};

// Returns an opener that builds a fresh FakeClient on script every time it is called, wrapped as a
// loopback client. script is captured by reference, so it must outlive the opener and any capture
// started with it.
LoopbackOpener opener_of(Script& script) {
    return [&script]() -> LoopbackResult<std::unique_ptr<LoopbackClient>> {
        ComPtr<IAudioClient> client;
        (new FakeClient(script))->QueryInterface(__uuidof(IAudioClient), reinterpret_cast<void**>(client.GetAddressOf()));
        return wrap_audio_client(std::move(client), AUDCLNT_STREAMFLAGS_LOOPBACK);
    };
}

// Collects every diagnostics line while alive, under a mutex because lines come from the loop
// thread. The destructor clears the sink so that nothing writes into a destroyed Lines.
class Lines {
public:
    Lines() {
        diag::set_sink([this](diag::Stream, std::string_view line) {
            std::lock_guard lock(mutex_);
            lines_.emplace_back(line);
        });
    }
    ~Lines() { diag::set_sink({}); }
    // Returns a copy, taken under the lock, so the caller can read it while lines keep arriving.
    std::vector<std::string> get() {
        std::lock_guard lock(mutex_);
        return lines_;
    }

private:
    std::mutex mutex_;
    std::vector<std::string> lines_;
};

// Drains the receiver without waiting and keeps the pcm of Chunk messages only, in arrival order.
std::vector<std::vector<std::uint8_t>> chunks_in(audio::AudioReceiver& receiver) {
    std::vector<std::vector<std::uint8_t>> chunks;
    while (auto message = receiver.try_receive()) {
        if (auto* chunk = std::get_if<audio::Chunk>(&*message)) chunks.push_back(std::move(chunk->pcm));
    }
    return chunks;
}

// Reads the 16-bit little-endian sample at index: byte 2·index is the low byte and the next one
// the high byte, so 0x34 then 0x12 give 0x1234.
std::int16_t sample_at(const std::vector<std::uint8_t>& pcm, std::size_t index) {
    return static_cast<std::int16_t>(pcm[2 * index] | pcm[2 * index + 1] << 8);
}

// Waits, within a bound, until the script's loop has released `count` buffers.
bool released_at_least(Script& script, std::size_t count) {
    // 30000 sleeps of at least 1 ms each bound the wait to roughly half a minute or more.
    for (int i = 0; i < 30000; ++i) {
        {
            std::lock_guard lock(script.mutex);
            if (script.released.size() >= count) return true;
        }
        Sleep(1);
    }
    return false;
}

TEST(WasapiLoopback, TheLoopOnAScriptedClient) {
    Lines lines;
    Script script;
    // Three 480-frame packets: plain, silent, and one that reports a discontinuity.
    script.packets.push_back({std::vector<float>(960, 0.5F), 0});
    script.packets.push_back({std::vector<float>(960, 0.5F), AUDCLNT_BUFFERFLAGS_SILENT});
    script.packets.push_back({std::vector<float>(960, 0.25F), AUDCLNT_BUFFERFLAGS_DATA_DISCONTINUITY});
    auto [sender, receiver] = audio::make_audio_channel();
    audio::LoopbackStop stop{false};
    // The loop runs on its own thread so this one can watch releases and then set stop. The thread
    // takes ownership of the sender.
    std::thread thread([&, sender = std::move(sender)]() mutable {
        EXPECT_TRUE(audio::run_loopback_capture(std::move(sender), opener_of(script), stop));
    });
    // Waits at most about 3000 sleeps for three releases. If they never come, it stops anyway and
    // the expectations below report the shortfall.
    for (int i = 0; i < 3000; ++i) {
        {
            std::lock_guard lock(script.mutex);
            if (script.released.size() == 3) break;
        }
        Sleep(1);
    }
    // Setting stop, then joining, ends the loop, and with it the Stop call and the "capture
    // stopped" line checked below.
    stop = true;
    thread.join();

    // Each packet is released with its full 480 frames, whatever its flags.
    EXPECT_EQ(script.released, (std::vector<UINT32>{480, 480, 480}));
    const auto chunks = chunks_in(receiver);
    ASSERT_EQ(chunks.size(), 3u);
    // Each 480-frame packet becomes 320 bytes, which is 160 16-bit samples.
    for (const auto& chunk : chunks) EXPECT_EQ(chunk.size(), 320u);
    // The silent packet is 10 ms of silence (after the one sample the interpolation carries over),
    // never what its buffer happens to hold.
    for (std::size_t i = 1; i < 160; ++i) ASSERT_EQ(sample_at(chunks[1], i), 0) << i;
    EXPECT_EQ(script.init_flags, DWORD(AUDCLNT_STREAMFLAGS_LOOPBACK));
    // 500000 units of 100 ns make a 50 ms buffer.
    EXPECT_EQ(script.init_duration, 500000);
    EXPECT_EQ(script.calls, (std::vector<std::string>{"GetMixFormat", "Initialize", "GetService", "Start", "Stop"}));
    EXPECT_EQ(script.references, 0);  // every interface released
    const auto got = lines.get();
    // Exactly three lines: the format, the start and the stop, with nothing for the silent or
    // discontinuous packets.
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0], "[wasapi-loopback] device format: 48000 Hz, 2 ch, 32 bit, format=F32");
    EXPECT_EQ(got[1], "[wasapi-loopback] capture started");
    EXPECT_EQ(got[2], "[wasapi-loopback] capture stopped");
}

TEST(WasapiLoopback, EachFailingCallNamesItsStepAndTheResultCode) {
    const std::pair<Failing, std::string> cases[] = {
        {Failing::GetMixFormat, "GetMixFormat failed: "},
        {Failing::Initialize, "IAudioClient::Initialize failed: "},
        {Failing::GetService, "GetService(IAudioCaptureClient) failed: "},
        {Failing::Start, "IAudioClient::Start failed: "},
        {Failing::GetNextPacketSize, "GetNextPacketSize failed: "},
        {Failing::GetBuffer, "GetBuffer failed: "},
        {Failing::ReleaseBuffer, "ReleaseBuffer failed: "},
    };
    // A fresh Script per case keeps references and the failing step from carrying over. The queued
    // packet lets the loop reach GetNextPacketSize, GetBuffer and ReleaseBuffer.
    for (const auto& [failing, prefix] : cases) {
        SCOPED_TRACE(prefix);
        Script script;
        script.failing = failing;
        script.packets.push_back({std::vector<float>(960, 0.5F), 0});
        audio::LoopbackStop stop{false};
        // Runs on this thread with stop left false, so only the scripted failure can end the loop.
        auto outcome = audio::run_loopback_capture(audio::make_audio_channel().first, opener_of(script), stop);
        ASSERT_FALSE(outcome);
        const auto message = outcome.error().message();
        // rfind(prefix, 0) == 0 holds exactly when the message starts with prefix.
        EXPECT_EQ(message.rfind(prefix, 0), 0u) << message;
        EXPECT_TRUE(message.ends_with("0x88890004")) << message;  // Wine has no message for it
        EXPECT_TRUE(ends_with_failure_text(message)) << message;
        // Every failure path has to leave no fake referenced.
        EXPECT_EQ(script.references, 0);
    }

    // GetService returns success here but gives back a null interface, and the message must still
    // name that step.
    Script script;
    script.null_service = true;  // success without an interface fails the step too
    audio::LoopbackStop stop{false};
    auto outcome = audio::run_loopback_capture(audio::make_audio_channel().first, opener_of(script), stop);
    ASSERT_FALSE(outcome);
    EXPECT_TRUE(outcome.error().message().starts_with("GetService(IAudioCaptureClient) failed: "));
    EXPECT_TRUE(outcome.error().message().ends_with("0x80004003")) << outcome.error().message();
}

// The device goes away mid-stream: the loop ends with the step and the code, and whoever started it
// hears why once its start has been reported.
TEST(WasapiLoopback, ADeviceThatGoesAwayMidStreamEndsTheCaptureAndSaysWhy) {
    Script script;
    script.packets.push_back({std::vector<float>(960, 0.5F), 0});
    std::promise<std::string> failed;
    auto told = failed.get_future();
    audio::LoopbackSeams seams;
    seams.open = opener_of(script);
    // The capture runs in the background; the callback receives the text of the failure that ends
    // it.
    ASSERT_TRUE(audio::start_loopback_capture(audio::make_audio_channel().first, seams,
                                              [&failed](const std::string& why) { failed.set_value(why); }));
    // Waits until a packet has gone through, so the failure set next strikes a running stream
    // rather than its startup.
    ASSERT_TRUE(released_at_least(script, 1));
    script.failing = Failing::GetNextPacketSize;  // AUDCLNT_E_DEVICE_INVALIDATED
    // The wait is bounded at 30 s so a callback that is never called fails the test instead of
    // hanging it.
    ASSERT_EQ(told.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    const std::string why = told.get();
    EXPECT_TRUE(why.starts_with("GetNextPacketSize failed: ")) << why;
    EXPECT_TRUE(why.ends_with("0x88890004")) << why;
    // By the time the stop returns, the background capture has released every interface.
    audio::stop_loopback_capture();
    EXPECT_EQ(script.references, 0);
}

// The microphone's stream on a scripted client: a buffer that a late poll cannot overrun, silent
// packets delivered as zeros of their length, gaps counted in one line, and a device that goes away
// told once to the error callback, after which nothing more is delivered.
TEST(WasapiMicrophone, TheStreamOnAScriptedClient) {
    Lines lines;
    Script script;
    // Packets in order: a discontinuity, a silent packet, and a 240-frame discontinuity, so two
    // gaps are reported in all.
    script.packets.push_back({std::vector<float>(960, 0.5F), AUDCLNT_BUFFERFLAGS_DATA_DISCONTINUITY});
    script.packets.push_back({std::vector<float>(960, 0.5F), AUDCLNT_BUFFERFLAGS_SILENT});
    script.packets.push_back({std::vector<float>(480, 0.25F), AUDCLNT_BUFFERFLAGS_DATA_DISCONTINUITY});
    std::mutex mutex;
    std::vector<std::vector<float>> delivered;
    std::vector<std::string> errors;
    {
        ComPtr<IAudioClient> client;
        (new FakeClient(script))->QueryInterface(__uuidof(IAudioClient), reinterpret_cast<void**>(client.GetAddressOf()));
        // {2, 48000} matches the fake's mix format. The data callback copies each buffer and the
        // error callback records each text, both under the test's mutex.
        auto stream = open_wasapi_input_stream(
            std::move(client), {2, 48000},
            [&](std::span<const float> buffer) {
                std::lock_guard lock(mutex);
                delivered.emplace_back(buffer.begin(), buffer.end());
            },
            [&](const std::string& why) {
                std::lock_guard lock(mutex);
                errors.push_back(why);
            });
        ASSERT_TRUE(stream) << stream.error();
        // At least 200 ms: a poll that wakes on the next timer tick, or later, still finds it all.
        EXPECT_GE(script.init_duration, 2000000);
        EXPECT_EQ(script.init_flags, 0u);  // the mix format is already what is asked for
        ASSERT_TRUE((*stream)->play());
        // All three packets must be released before the failure is scripted, so every one of them
        // is delivered.
        ASSERT_TRUE(released_at_least(script, 3));
        script.failing = Failing::GetNextPacketSize;
        // Waits, bounded, for the error callback to fire once GetNextPacketSize starts failing.
        for (int i = 0; i < 30000; ++i) {
            {
                std::lock_guard lock(mutex);
                if (!errors.empty()) break;
            }
            Sleep(1);
        }
    }
    // Only one error is reported, even though GetNextPacketSize keeps failing until the stream is
    // destroyed.
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_TRUE(errors[0].ends_with("0x88890004")) << errors[0];
    ASSERT_EQ(delivered.size(), 3u);
    EXPECT_EQ(delivered[0], std::vector<float>(960, 0.5F));
    // The silent packet arrives as 960 zeros, not the 7.0 that its buffer held.
    EXPECT_EQ(delivered[1], std::vector<float>(960, 0.0F));
    EXPECT_EQ(delivered[2], std::vector<float>(480, 0.25F));
    EXPECT_EQ(lines.get(), (std::vector<std::string>{"[mic] audio gaps reported by the device: 2"}));
    EXPECT_EQ(script.calls, (std::vector<std::string>{"GetMixFormat", "Initialize", "GetService", "Start", "Stop"}));
    EXPECT_EQ(script.references, 0);
}

// The watch hears the enumerator's report of a new default endpoint for its flow in the console
// role (the one capture opens), and no other.
TEST(WasapiEndpoints, TheDefaultEndpointWatchSeesOnlyItsFlowAndRole) {
    // COM needs an apartment on this thread before the enumerator can be created.
    const ComApartment apartment(COINIT_MULTITHREADED);
    ComPtr<IMMDeviceEnumerator> enumerator;
    ASSERT_TRUE(SUCCEEDED(CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL, __uuidof(IMMDeviceEnumerator),
                                           reinterpret_cast<void**>(enumerator.GetAddressOf()))));
    const struct {
        EDataFlow flow;
        ERole role;
        const wchar_t* id;
        bool changed;
    } cases[] = {
        {eCapture, eConsole, L"{0.0.1.00000000}.{other}", false},
        {eRender, eCommunications, L"{0.0.0.00000000}.{other}", false},
        {eRender, eMultimedia, L"{0.0.0.00000000}.{other}", false},
        {eRender, eConsole, L"{0.0.0.00000000}.{other}", true},
        {eRender, eConsole, nullptr, true},  // no default endpoint left
    };
    for (const auto& c : cases) {
        // A fresh watch for each case, always on the render flow, so a change seen in one case
        // cannot carry into the next.
        const DefaultEndpointWatch watch(enumerator, eRender);
        EXPECT_FALSE(watch.changed());
        // Calls the watch's notification client directly, as the enumerator would.
        EXPECT_EQ(watch.client().OnDefaultDeviceChanged(c.flow, c.role, c.id), S_OK);
        EXPECT_EQ(watch.changed(), c.changed) << c.flow << " " << c.role;
    }
}

// Wine has no loopback capture, so the program's own endpoint fails early; its text has the form.
TEST(WasapiLoopback, TheDefaultRenderEndpointAnswersOrFailsWithAStepText) {
    Lines lines;
    auto [sender, receiver] = audio::make_audio_channel();
    // Stop is already set, so the loop is asked to end as soon as it checks it; what matters here
    // is how the opening answers.
    audio::LoopbackStop stop{true};
    auto outcome = audio::run_loopback_capture(std::move(sender), &open_default_loopback, stop);
    // A system that really loops back has no failure text to check.
    if (outcome) GTEST_SKIP() << "this system loops back";
    EXPECT_TRUE(ends_with_failure_text(outcome.error().message())) << outcome.error().message();
}

// Plays a 1 kHz tone from its own thread, until destroyed, into the render endpoint that Wine
// names after the lane's PulseAudio sink "vantrel_mic_feed": the daemon turns what that sink plays
// into its default source, the microphone (scripts/lib/pulse.sh).
class MicrophoneFeed {
public:
    // Blocks until the play thread reports through the promise: an empty text once the tone has
    // started, otherwise the reason. On failure the thread has already returned, so the
    // destructor's join does not wait.
    MicrophoneFeed() {
        std::promise<std::string> ready;
        auto problem = ready.get_future();
        thread_ = std::thread([this, ready = std::move(ready)]() mutable { play(ready); });
        problem_ = problem.get();
    }
    // Setting stop_ ends the play loop, which stops the render client before the join returns.
    ~MicrophoneFeed() {
        stop_ = true;
        thread_.join();
    }
    MicrophoneFeed(const MicrophoneFeed&) = delete;
    MicrophoneFeed& operator=(const MicrophoneFeed&) = delete;

    // Empty while the tone plays; otherwise why it does not.
    [[nodiscard]] const std::string& problem() const { return problem_; }

private:
    // Frees a mix format with CoTaskMemFree, matching the allocator that GetMixFormat uses.
    struct FreeFormat {
        void operator()(WAVEFORMATEX* format) const { CoTaskMemFree(format); }
    };

    // Returns the first active render endpoint whose friendly name equals name exactly. It returns
    // null when none matches or when the endpoints cannot be listed.
    static ComPtr<IMMDevice> find_endpoint(IMMDeviceEnumerator& enumerator, const wchar_t* name) {
        ComPtr<IMMDeviceCollection> endpoints;
        UINT count = 0;
        if (FAILED(enumerator.EnumAudioEndpoints(eRender, DEVICE_STATE_ACTIVE, endpoints.GetAddressOf())) ||
            FAILED(endpoints->GetCount(&count))) {
            return nullptr;
        }
        for (UINT i = 0; i < count; ++i) {
            ComPtr<IMMDevice> endpoint;
            ComPtr<IPropertyStore> properties;
            PROPVARIANT value;
            PropVariantInit(&value);
            // Each step runs only if the previous one succeeded. The type is checked before
            // pwszVal is read.
            const bool named = SUCCEEDED(endpoints->Item(i, endpoint.GetAddressOf())) &&
                               SUCCEEDED(endpoint->OpenPropertyStore(STGM_READ, properties.GetAddressOf())) &&
                               SUCCEEDED(properties->GetValue(PKEY_Device_FriendlyName, &value)) &&
                               value.vt == VT_LPWSTR && std::wcscmp(value.pwszVal, name) == 0;
            // Frees the name string GetValue allocated, whether or not it matched, on every round.
            PropVariantClear(&value);
            if (named) return endpoint;
        }
        return nullptr;
    }

    // Runs on the feed thread in its own multithreaded apartment. Every early return hands the
    // constructor its reason, so the promise is always set exactly once.
    void play(std::promise<std::string>& ready) {
        const ComApartment apartment(COINIT_MULTITHREADED);
        ComPtr<IMMDeviceEnumerator> enumerator;
        if (FAILED(CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL, __uuidof(IMMDeviceEnumerator),
                                    reinterpret_cast<void**>(enumerator.GetAddressOf())))) {
            return ready.set_value("no device enumerator");
        }
        const ComPtr<IMMDevice> endpoint = find_endpoint(*enumerator.Get(), L"vantrel_mic_feed");
        if (!endpoint) return ready.set_value("no render endpoint \"vantrel_mic_feed\" (the audio lanes' daemon)");
        ComPtr<IAudioClient> client;
        ComPtr<IAudioRenderClient> render;
        WAVEFORMATEX* mix = nullptr;
        UINT32 buffer_frames = 0;
        if (FAILED(endpoint->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr,
                                      reinterpret_cast<void**>(client.GetAddressOf()))) ||
            FAILED(client->GetMixFormat(&mix))) {
            return ready.set_value("the feed's endpoint cannot be opened");
        }
        const std::unique_ptr<WAVEFORMATEX, FreeFormat> format(mix);
        // The tone is written as floats, so only a 32-bit mix with at least one channel is
        // accepted.
        if (format->wBitsPerSample != 32 || format->nChannels == 0) return ready.set_value("the feed's mix format is not 32-bit float");
        // 1000000 units of 100 ns ask for a 100 ms buffer.
        if (FAILED(client->Initialize(AUDCLNT_SHAREMODE_SHARED, 0, 1000000, 0, format.get(), nullptr)) ||
            FAILED(client->GetBufferSize(&buffer_frames)) ||
            FAILED(client->GetService(__uuidof(IAudioRenderClient), reinterpret_cast<void**>(render.GetAddressOf()))) ||
            FAILED(client->Start())) {
            return ready.set_value("the feed's stream cannot be started");
        }
        ready.set_value("");
        // The phase advance per frame for 1 kHz: at 48000 Hz it is 2π/48, about 0.131 rad, so one
        // cycle spans 48 frames.
        const double step = 2.0 * std::numbers::pi * 1000.0 / format->nSamplesPerSec;
        double phase = 0.0;
        while (!stop_) {
            UINT32 padding = 0;
            BYTE* data = nullptr;
            // Each round fills only the free part of the buffer. For example, a 4800-frame buffer
            // with 4320 frames still queued takes 480.
            if (SUCCEEDED(client->GetCurrentPadding(&padding)) && padding < buffer_frames &&
                SUCCEEDED(render->GetBuffer(buffer_frames - padding, &data))) {
                auto* samples = reinterpret_cast<float*>(data);
                for (UINT32 frame = 0; frame < buffer_frames - padding; ++frame, phase += step) {
                    // Every channel of a frame gets the same sample, at amplitude 0.2.
                    for (WORD channel = 0; channel < format->nChannels; ++channel) {
                        *samples++ = 0.2F * static_cast<float>(std::sin(phase));
                    }
                }
                render->ReleaseBuffer(buffer_frames - padding, 0);
            }
            Sleep(10);
        }
        client->Stop();
    }

    // Read by the feed thread on every round and set by the destructor from another thread.
    std::atomic<bool> stop_{false};
    std::string problem_;
    std::thread thread_;
};

// The lane plays into a microphone of its own (scripts/lib/pulse.sh) and says so: there, a feed
// or a capture device that cannot be found is the fault these tests exist for. Elsewhere (a run
// by hand without the daemon) there is nothing to hear.
bool lane_feeds_microphone() {
    // GetEnvironmentVariableW returns the length, or the size needed when the value does not fit.
    // So any non-empty value counts, even one longer than 7 characters; an unset or empty variable
    // gives 0.
    wchar_t value[8];
    return GetEnvironmentVariableW(L"VANTREL_MIC_FEED", value, 8) > 0;
}

// A failure where the lane feeds a microphone, a skip elsewhere.
#define MICROPHONE_MISSING(why)                     \
    do {                                            \
        if (lane_feeds_microphone()) FAIL() << why; \
        GTEST_SKIP() << why;                        \
    } while (false)

// Waits until a chunk that is not silent arrives; counts every chunk on the way.
bool hears_audio(audio::AudioReceiver& receiver, std::size_t& chunks) {
    // The bounded wait is 10 seconds of steady-clock time.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        while (auto message = receiver.try_receive()) {
            const auto* chunk = std::get_if<audio::Chunk>(&*message);
            // Messages other than chunks are skipped and not counted.
            if (chunk == nullptr) continue;
            ++chunks;
            // Steps one 16-bit sample at a time; any non-zero byte means a non-silent sample. A
            // trailing odd byte is never read.
            for (std::size_t i = 0; i + 1 < chunk->pcm.size(); i += 2) {
                if (chunk->pcm[i] != 0 || chunk->pcm[i + 1] != 0) return true;
            }
        }
        Sleep(10);
    }
    return false;
}

TEST(WasapiLoopback, TheLoopHearsTheFeedOnWinesCaptureEndpoint) {
    const MicrophoneFeed feed;
    if (!feed.problem().empty()) MICROPHONE_MISSING("no microphone feed under this Wine: " << feed.problem());
    Lines lines;
    auto [sender, receiver] = audio::make_audio_channel();
    audio::LoopbackStop stop{false};
    // Opens the loopback path on the capture flow's default endpoint, which hears the feed under
    // Wine.
    const LoopbackOpener capture_endpoint = [] { return open_wasapi_loopback({eCapture, 0}); };
    {
        // The probe is opened and dropped before the thread starts, so a missing endpoint fails or
        // skips here rather than inside the loop thread.
        auto probe = capture_endpoint();
        if (!probe) MICROPHONE_MISSING("no capture endpoint under this Wine: " << probe.error());
    }
    std::thread thread([&, sender = std::move(sender)]() mutable {
        auto outcome = audio::run_loopback_capture(std::move(sender), capture_endpoint, stop);
        EXPECT_TRUE(outcome) << outcome.error().message();
    });
    std::size_t chunks = 0;
    const bool heard = hears_audio(receiver, chunks);
    // Stop is set only after listening ends, heard or not, so the join always returns.
    stop = true;
    thread.join();
    EXPECT_TRUE(heard) << chunks << " chunks, all silent";
    const auto got = lines.get();
    ASSERT_FALSE(got.empty());
    EXPECT_TRUE(got.front().starts_with("[wasapi-loopback] device format: ")) << got.front();
    EXPECT_EQ(got.back(), "[wasapi-loopback] capture stopped");
}

TEST(WasapiMicrophone, WinesDefaultCaptureDeviceHearsTheFeed) {
    const MicrophoneFeed feed;
    if (!feed.problem().empty()) MICROPHONE_MISSING("no microphone feed under this Wine: " << feed.problem());
    Lines lines;
    auto host = default_audio_input_host(std::chrono::milliseconds(2000));
    auto [sender, receiver] = audio::make_audio_channel();
    auto stream = audio::open_mic_stream(*host, std::move(sender));
    // Only "No microphone found" is accepted as a missing device; any other error text fails the
    // expectation first.
    if (!stream) {
        EXPECT_EQ(stream.error().message(), "No microphone found");
        MICROPHONE_MISSING("no capture device under this Wine");
    }
    std::size_t chunks = 0;
    EXPECT_TRUE(hears_audio(receiver, chunks)) << chunks << " chunks, all silent";
    // Destroying the stream releases the sender it was given.
    stream->reset();
    ASSERT_FALSE(lines.get().empty());
    EXPECT_TRUE(lines.get().front().starts_with("[mic] Opening at native ")) << lines.get().front();
    // Drains what remains, so closed() reflects only whether the sender is gone.
    while (receiver.try_receive()) {
    }
    EXPECT_TRUE(receiver.closed());  // the stream let go of its sender
}

}  // namespace
}  // namespace vantrel::platform::windows
