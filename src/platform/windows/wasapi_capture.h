#pragma once
// Core Audio (WASAPI) capture: the loopback client of the system-audio source and the shared-mode
// capture of the microphone. COM is initialised for the multi-threaded apartment on the thread
// that uses the objects and uninitialised there after the last of them is released.
#include <windows.h>

#include <audioclient.h>
#include <mmdeviceapi.h>

#include <memory>

#include "platform/audio_input.h"
#include "platform/loopback.h"
#include "platform/windows/com_apartment.h"
#include "platform/windows/default_endpoint_watch.h"
#include "platform/windows/handles.h"

namespace vantrel::platform::windows {

// Which endpoint the loop reads and how: the program reads the default render endpoint in
// loopback; tests read the default capture endpoint, since Wine cannot loop back.
struct LoopbackEndpoint {
    EDataFlow flow = eRender;
    DWORD stream_flags = AUDCLNT_STREAMFLAGS_LOOPBACK;
};

LoopbackResult<std::unique_ptr<LoopbackClient>> open_wasapi_loopback(const LoopbackEndpoint& endpoint);

// The loop's client around an activated audio client, for tests that bring their own. The
// apartment, when given, is released after every interface.
std::unique_ptr<LoopbackClient> wrap_audio_client(ComPtr<IAudioClient> client, DWORD stream_flags,
                                                  std::unique_ptr<ComApartment> apartment = nullptr);

// The microphone's stream on an activated audio client: shared mode, 32-bit float at the asked
// rate and channel count, read by a polling thread of its own once played. The error callback
// hears of a failed stream (a device that went away) and of a default endpoint that `watch`, when
// given, sees change; after either the stream delivers nothing more.
AudioResult<std::unique_ptr<InputStream>> open_wasapi_input_stream(ComPtr<IAudioClient> client, const InputConfig& config,
                                                                  InputDataCallback on_data, InputErrorCallback on_error,
                                                                  std::unique_ptr<DefaultEndpointWatch> watch = nullptr);

}  // namespace vantrel::platform::windows
