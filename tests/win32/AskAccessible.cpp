// What a screen reader in another process is told, through MSAA, of the running TKX window's
// list and of its text field: one line for each, "list" or "field", then its name, description
// and value, tab-separated, in UTF-8. Exits 1 when the window or an object cannot be found.

#include <windows.h>

#include <oleacc.h>

#include <cstdio>
#include <string>

#include "windows/Text.h"

namespace {

std::string Ask(IAccessible& object,
                HRESULT (STDMETHODCALLTYPE IAccessible::*get)(VARIANT, BSTR*)) {
    VARIANT self{};
    self.vt = VT_I4;
    self.lVal = CHILDID_SELF;
    BSTR text = nullptr;
    std::string utf8;
    if ((object.*get)(self, &text) == S_OK && text != nullptr) {
        utf8 = tkx::platform::Utf8(text);
    }
    SysFreeString(text);
    return utf8;
}

bool Tell(const char* what, HWND control) {
    IAccessible* object = nullptr;
    if (control == nullptr ||
        FAILED(AccessibleObjectFromWindow(control, static_cast<DWORD>(OBJID_CLIENT),
                                          __uuidof(IAccessible),
                                          reinterpret_cast<void**>(&object))) ||
        object == nullptr) {
        std::fprintf(stderr, "no accessible object for the %s\n", what);
        return false;
    }
    std::printf("%s\t%s\t%s\t%s\n", what, Ask(*object, &IAccessible::get_accName).c_str(),
                Ask(*object, &IAccessible::get_accDescription).c_str(),
                Ask(*object, &IAccessible::get_accValue).c_str());
    object->Release();
    return true;
}

}  // namespace

int main() {
    if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return 1;
    const HWND window = FindWindowW(nullptr, L"TKX Custom 'Mech Selector");
    const HWND panel = window != nullptr ? GetWindow(window, GW_CHILD) : nullptr;
    const HWND list =
        panel != nullptr ? FindWindowExW(panel, nullptr, L"ComboBox", nullptr) : nullptr;
    // Found as a child, not by GetComboBoxInfo, which does not reach into another process.
    const HWND field = list != nullptr ? FindWindowExW(list, nullptr, L"Edit", nullptr) : nullptr;
    const bool told = Tell("list", list) && Tell("field", field);
    std::fflush(stdout);
    CoUninitialize();
    return told ? 0 : 1;
}
