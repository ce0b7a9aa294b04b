// What a screen reader in another process is told, through MSAA, of the running TKX window's
// list and of its text field: one line for each, "list" or "field", then its name, description
// and value, tab-separated, in UTF-8. With "rows", of the open list instead: "rows", its name,
// description and number of children, then a line "row" and its name for each child. Exits 1
// when the window or an object cannot be found.

#include <windows.h>

#include <oleacc.h>

#include <cstdio>
#include <string>

#include "windows/Text.h"

namespace {

std::string Ask(IAccessible& object, HRESULT (STDMETHODCALLTYPE IAccessible::*get)(VARIANT, BSTR*),
                long child = CHILDID_SELF) {
    VARIANT self{};
    self.vt = VT_I4;
    self.lVal = child;
    BSTR text = nullptr;
    std::string utf8;
    if ((object.*get)(self, &text) == S_OK && text != nullptr) {
        utf8 = tkx::platform::Utf8(text);
    }
    SysFreeString(text);
    return utf8;
}

IAccessible* ObjectOf(const char* what, HWND control) {
    IAccessible* object = nullptr;
    if (control == nullptr ||
        FAILED(AccessibleObjectFromWindow(control, static_cast<DWORD>(OBJID_CLIENT),
                                          __uuidof(IAccessible),
                                          reinterpret_cast<void**>(&object))) ||
        object == nullptr) {
        std::fprintf(stderr, "no accessible object for the %s\n", what);
        return nullptr;
    }
    return object;
}

bool Tell(const char* what, HWND control) {
    IAccessible* object = ObjectOf(what, control);
    if (object == nullptr) return false;
    std::printf("%s\t%s\t%s\t%s\n", what, Ask(*object, &IAccessible::get_accName).c_str(),
                Ask(*object, &IAccessible::get_accDescription).c_str(),
                Ask(*object, &IAccessible::get_accValue).c_str());
    object->Release();
    return true;
}

bool TellRows(HWND rows) {
    IAccessible* object = ObjectOf("open list", rows);
    if (object == nullptr) return false;
    long count = -1;
    if (object->get_accChildCount(&count) != S_OK) count = -1;
    std::printf("rows\t%s\t%s\t%ld\n", Ask(*object, &IAccessible::get_accName).c_str(),
                Ask(*object, &IAccessible::get_accDescription).c_str(), count);
    for (long id = 1; id <= count; ++id) {
        std::printf("row\t%s\n", Ask(*object, &IAccessible::get_accName, id).c_str());
    }
    object->Release();
    return true;
}

// The open list: a window of its own (not a child of the form), shown, of the form's process.
HWND OpenListOf(HWND window) {
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    for (HWND list = FindWindowExW(nullptr, nullptr, L"ComboLBox", nullptr); list != nullptr;
         list = FindWindowExW(nullptr, list, L"ComboLBox", nullptr)) {
        DWORD owner = 0;
        GetWindowThreadProcessId(list, &owner);
        if (owner == process && IsWindowVisible(list)) return list;
    }
    std::fprintf(stderr, "no open list\n");
    return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return 1;
    const HWND window = FindWindowW(nullptr, L"TKX Custom 'Mech Selector");
    if (argc == 2 && std::string(argv[1]) == "rows") {
        const bool told = window != nullptr && TellRows(OpenListOf(window));
        std::fflush(stdout);
        CoUninitialize();
        return told ? 0 : 1;
    }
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
