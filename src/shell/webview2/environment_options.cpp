#include "shell/webview2/environment_options.h"

#include <cwchar>
#include <string>
#include <vector>

#include "platform/windows/com_object.h"
#include "platform/windows/text.h"
#include "shell/app.h"

namespace vantrel::shell::webview2 {
namespace {

using platform::windows::ComPtr;

// The runtime the SDK corresponds to, which the loader assumes when it is given no options.
constexpr wchar_t kTargetRuntimeVersion[] = L"144.0.3719.77";

// A copy the caller frees with CoTaskMemFree, as the SDK's getters hand out.
LPWSTR sdk_copy(const std::wstring& text) {
    auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
    if (copy != nullptr) std::wmemcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

HRESULT give_text(const std::wstring& text, bool set, LPWSTR* out) {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (!set) return S_OK;
    *out = sdk_copy(text);
    return *out != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT give_flag(BOOL value, BOOL* out) {
    if (out == nullptr) return E_POINTER;
    *out = value;
    return S_OK;
}

class SchemeRegistration final : public platform::windows::ComObject<ICoreWebView2CustomSchemeRegistration> {
public:
    explicit SchemeRegistration(std::wstring name) : name_(std::move(name)) {}

    HRESULT STDMETHODCALLTYPE get_SchemeName(LPWSTR* out) override { return give_text(name_, true, out); }
    HRESULT STDMETHODCALLTYPE get_TreatAsSecure(BOOL* out) override { return give_flag(secure_, out); }
    HRESULT STDMETHODCALLTYPE put_TreatAsSecure(BOOL value) override {
        secure_ = value;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_HasAuthorityComponent(BOOL* out) override { return give_flag(authority_, out); }
    HRESULT STDMETHODCALLTYPE put_HasAuthorityComponent(BOOL value) override {
        authority_ = value;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetAllowedOrigins(UINT32* count, LPWSTR** origins) override {
        if (count == nullptr || origins == nullptr) return E_POINTER;
        *count = 0;
        *origins = nullptr;
        if (origins_.empty()) return S_OK;
        auto* list = static_cast<LPWSTR*>(CoTaskMemAlloc(origins_.size() * sizeof(LPWSTR)));
        if (list == nullptr) return E_OUTOFMEMORY;
        for (std::size_t i = 0; i < origins_.size(); ++i) {
            list[i] = sdk_copy(origins_[i]);
            if (list[i] == nullptr) {
                for (std::size_t j = 0; j < i; ++j) CoTaskMemFree(list[j]);
                CoTaskMemFree(static_cast<void*>(list));
                return E_OUTOFMEMORY;
            }
        }
        *origins = list;
        *count = static_cast<UINT32>(origins_.size());
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetAllowedOrigins(UINT32 count, LPCWSTR* origins) override {
        if (count > 0 && origins == nullptr) return E_POINTER;
        origins_.assign(origins, origins + count);
        return S_OK;
    }

private:
    [[nodiscard]] bool answers_for(REFIID id) const noexcept override {
        return IsEqualIID(id, IID_ICoreWebView2CustomSchemeRegistration);
    }

    std::wstring name_;
    BOOL secure_ = FALSE;
    BOOL authority_ = FALSE;
    std::vector<std::wstring> origins_;
};

// The environment options and their scheme registrations: one object, two of the SDK's option
// interfaces (the later option interfaces are separate ones the runtime asks for by id).
class EnvironmentOptions final : public platform::windows::ComObject<ICoreWebView2EnvironmentOptions>,
                                 public ICoreWebView2EnvironmentOptions4 {
public:
    // IUnknown of both interfaces, with the one count.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** out) override {
        if (out == nullptr || !IsEqualIID(id, IID_ICoreWebView2EnvironmentOptions4)) return ComObject::QueryInterface(id, out);
        *out = static_cast<ICoreWebView2EnvironmentOptions4*>(this);
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ComObject::AddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return ComObject::Release(); }

    HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* out) override { return give_text(arguments_, !arguments_.empty(), out); }
    HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) override { return keep(arguments_, value); }
    HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* out) override { return give_text(language_, !language_.empty(), out); }
    HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR value) override { return keep(language_, value); }
    HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* out) override { return give_text(target_, true, out); }
    HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR value) override { return keep(target_, value); }
    HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* out) override { return give_flag(single_sign_on_, out); }
    HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL value) override {
        single_sign_on_ = value;
        return S_OK;
    }

    // "The returned ICoreWebView2CustomSchemeRegistration pointers must be released, and the
    // array itself must be deallocated with CoTaskMemFree."
    HRESULT STDMETHODCALLTYPE GetCustomSchemeRegistrations(UINT32* count, ICoreWebView2CustomSchemeRegistration*** out) override {
        if (count == nullptr || out == nullptr) return E_POINTER;
        *count = 0;
        *out = nullptr;
        if (schemes_.empty()) return S_OK;
        auto* list = static_cast<ICoreWebView2CustomSchemeRegistration**>(
            CoTaskMemAlloc(schemes_.size() * sizeof(ICoreWebView2CustomSchemeRegistration*)));
        if (list == nullptr) return E_OUTOFMEMORY;
        for (std::size_t i = 0; i < schemes_.size(); ++i) {
            list[i] = schemes_[i].Get();
            list[i]->AddRef();
        }
        *out = list;
        *count = static_cast<UINT32>(schemes_.size());
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetCustomSchemeRegistrations(UINT32 count, ICoreWebView2CustomSchemeRegistration** schemes) override {
        if (count > 0 && schemes == nullptr) return E_POINTER;
        schemes_.assign(schemes, schemes + count);
        return S_OK;
    }

private:
    [[nodiscard]] bool answers_for(REFIID id) const noexcept override { return IsEqualIID(id, IID_ICoreWebView2EnvironmentOptions); }

    static HRESULT keep(std::wstring& field, LPCWSTR value) {
        field = value != nullptr ? value : L"";
        return S_OK;
    }

    std::wstring arguments_, language_, target_ = kTargetRuntimeVersion;
    BOOL single_sign_on_ = FALSE;
    std::vector<ComPtr<ICoreWebView2CustomSchemeRegistration>> schemes_;
};

}  // namespace

ComPtr<ICoreWebView2EnvironmentOptions> asset_scheme_options() {
    ComPtr<ICoreWebView2CustomSchemeRegistration> scheme;
    scheme.Attach(new SchemeRegistration(platform::windows::to_wide(kAssetScheme)));
    scheme->put_TreatAsSecure(TRUE);
    scheme->put_HasAuthorityComponent(TRUE);
    const std::wstring origin = platform::windows::to_wide(kAssetOrigin);
    LPCWSTR origins[] = {origin.c_str()};
    scheme->SetAllowedOrigins(1, origins);

    auto* options = new EnvironmentOptions();
    ComPtr<ICoreWebView2EnvironmentOptions> answer;
    answer.Attach(static_cast<ICoreWebView2EnvironmentOptions*>(options));
    ICoreWebView2CustomSchemeRegistration* schemes[] = {scheme.Get()};
    options->SetCustomSchemeRegistrations(1, schemes);
    return answer;
}

}  // namespace vantrel::shell::webview2
