#pragma once
// Learns from the device enumerator when the system makes another endpoint the default one of a
// flow for the console role. A capture stream stays on the endpoint it opened, so a capture that
// the user expects to follow the default ends when it changes.
#include <windows.h>

#include <mmdeviceapi.h>

#include <memory>

#include "platform/windows/handles.h"

namespace vantrel::platform::windows {

class DefaultEndpointWatch {
public:
    // Watches `flow` for as long as it lives; a watch the enumerator does not take never sees a change.
    DefaultEndpointWatch(ComPtr<IMMDeviceEnumerator> enumerator, EDataFlow flow);
    ~DefaultEndpointWatch();
    DefaultEndpointWatch(const DefaultEndpointWatch&) = delete;
    DefaultEndpointWatch& operator=(const DefaultEndpointWatch&) = delete;

    [[nodiscard]] bool changed() const;
    // The object the enumerator calls, on a thread of its own.
    [[nodiscard]] IMMNotificationClient& client() const;

private:
    class Client;
    ComPtr<IMMDeviceEnumerator> enumerator_;
    ComPtr<Client> client_;
    bool registered_ = false;
};

}  // namespace vantrel::platform::windows
