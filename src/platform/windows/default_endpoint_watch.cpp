#include "platform/windows/default_endpoint_watch.h"

#include <atomic>

#include "platform/windows/com_object.h"

namespace vantrel::platform::windows {

class DefaultEndpointWatch::Client final : public ComObject<IMMNotificationClient> {
public:
    explicit Client(EDataFlow flow) : flow_(flow) {}

    [[nodiscard]] bool changed() const { return changed_.load(); }

    HRESULT STDMETHODCALLTYPE OnDefaultDeviceChanged(EDataFlow flow, ERole role, LPCWSTR) override {
        // A null id (no default endpoint left) is a change as well.
        if (flow == flow_ && role == eConsole) changed_ = true;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE OnDeviceStateChanged(LPCWSTR, DWORD) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnDeviceAdded(LPCWSTR) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnDeviceRemoved(LPCWSTR) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnPropertyValueChanged(LPCWSTR, const PROPERTYKEY) override { return S_OK; }

private:
    [[nodiscard]] bool answers_for(REFIID id) const noexcept override {
        return IsEqualIID(id, __uuidof(IMMNotificationClient));
    }

    EDataFlow flow_;
    std::atomic<bool> changed_{false};
};

DefaultEndpointWatch::DefaultEndpointWatch(ComPtr<IMMDeviceEnumerator> enumerator, EDataFlow flow)
    : enumerator_(std::move(enumerator)) {
    client_.Attach(new Client(flow));
    registered_ = enumerator_ && SUCCEEDED(enumerator_->RegisterEndpointNotificationCallback(client_.Get()));
}

DefaultEndpointWatch::~DefaultEndpointWatch() {
    if (registered_) enumerator_->UnregisterEndpointNotificationCallback(client_.Get());
}

bool DefaultEndpointWatch::changed() const { return client_->changed(); }

IMMNotificationClient& DefaultEndpointWatch::client() const { return *client_.Get(); }

}  // namespace vantrel::platform::windows
