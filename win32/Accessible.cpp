#include "Accessible.h"

#include <commctrl.h>
#include <objbase.h>
#include <oleacc.h>

#include <atomic>
#include <string>
#include <string_view>
#include <utility>

#include "windows/Text.h"

namespace tkx::win32 {
namespace {

// COM and the system's accessible objects, loaded once a client first asks: a start without a
// screen reader loads none of them (they cost start-up time), and they stay for the process.
class Ole {
  public:
    static const Ole* Loaded() {
        static const Ole ole;
        return ole.ready_ ? &ole : nullptr;
    }
    Ole(const Ole&) = delete;
    Ole& operator=(const Ole&) = delete;
    ~Ole() {
        if (entered_) uninitialize_();
    }

    decltype(&CreateStdAccessibleObject) createStdAccessibleObject = nullptr;
    decltype(&LresultFromObject) lresultFromObject = nullptr;
    decltype(&SysAllocStringLen) sysAllocStringLen = nullptr;

  private:
    Ole() {
        const HMODULE ole32 = SystemLibrary(L"ole32.dll");
        const HMODULE oleacc = SystemLibrary(L"oleacc.dll");
        const HMODULE oleaut32 = SystemLibrary(L"oleaut32.dll");
        if (ole32 == nullptr || oleacc == nullptr || oleaut32 == nullptr) return;
        const auto initialize = Function<decltype(&CoInitializeEx)>(ole32, "CoInitializeEx");
        uninitialize_ = Function<decltype(&CoUninitialize)>(ole32, "CoUninitialize");
        createStdAccessibleObject =
            Function<decltype(&CreateStdAccessibleObject)>(oleacc, "CreateStdAccessibleObject");
        lresultFromObject = Function<decltype(&LresultFromObject)>(oleacc, "LresultFromObject");
        sysAllocStringLen = Function<decltype(&SysAllocStringLen)>(oleaut32, "SysAllocStringLen");
        if (initialize == nullptr || uninitialize_ == nullptr ||
            createStdAccessibleObject == nullptr || lresultFromObject == nullptr ||
            sysAllocStringLen == nullptr) {
            return;
        }
        // The window's thread, where the objects live and go to other processes from.
        const HRESULT entered = initialize(nullptr, COINIT_APARTMENTTHREADED);
        entered_ = SUCCEEDED(entered);
        ready_ = entered_ || entered == RPC_E_CHANGED_MODE;
    }

    // The system's own DLL, by its full path in the system's folder: never one that the program's
    // folder or the current one could give. (LOAD_LIBRARY_SEARCH_SYSTEM32 would say the same, but
    // a Windows 7 without its 2011 loader update refuses the flag.)
    static HMODULE SystemLibrary(std::wstring_view name) {
        std::wstring path(MAX_PATH, L'\0');
        const UINT length = GetSystemDirectoryW(path.data(), MAX_PATH);
        if (length == 0 || length >= MAX_PATH) return nullptr;
        path.resize(length);
        path.append(L"\\").append(name);
        return LoadLibraryW(path.c_str());
    }

    template <typename Pointer>
    static Pointer Function(HMODULE module, const char* name) {
        return reinterpret_cast<Pointer>(
            reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
    }

    decltype(&CoUninitialize) uninitialize_ = nullptr;
    bool entered_ = false;
    bool ready_ = false;
};

BSTR Copy(const std::wstring& text) {
    return Ole::Loaded()->sysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
}

std::wstring TextOf(HWND window) {
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(GetWindowTextW(window, text.data(), std::ssize(text))));
    return text;
}

bool IsSelf(const VARIANT& child) {
    return child.vt == VT_I4 && child.lVal == CHILDID_SELF;
}

// The row of a list box that a child id names, or -1.
int RowOf(HWND list, const VARIANT& child) {
    if (child.vt != VT_I4 || child.lVal < 1) return -1;
    const auto rows = static_cast<long>(SendMessageW(list, LB_GETCOUNT, 0, 0));
    return child.lVal <= rows ? static_cast<int>(child.lVal - 1) : -1;
}

std::wstring RowText(HWND list, int row) {
    const auto length = SendMessageW(list, LB_GETTEXTLEN, static_cast<WPARAM>(row), 0);
    if (length == LB_ERR) return {};
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    const auto copied = SendMessageW(list, LB_GETTEXT, static_cast<WPARAM>(row),
                                     reinterpret_cast<LPARAM>(text.data()));
    text.resize(copied == LB_ERR ? 0 : static_cast<std::size_t>(copied));
    return text;
}

// The system's object for the control, with the name (unless the texts have none) and the
// description of the control itself given here; for a list box whose system object has no
// children (Wine's), its rows as simple children, named by their text. (The IIDs by __uuidof:
// oleacc's import library would give its IID_ data as code.) A COM object: it lives as long as
// someone holds it, which may be longer than the control (a client in another process), and it
// holds the system's object as long.
class Described final : public IAccessible {
  public:
    Described(IAccessible* system, HWND control, std::wstring name, std::wstring description,
              bool rows)
        : system_(system),
          control_(control),
          name_(std::move(name)),
          description_(std::move(description)),
          rows_(rows) {}
    Described(const Described&) = delete;
    Described& operator=(const Described&) = delete;

    // IUnknown. The system's object's children and window are its own; how this one goes to
    // another process is COM's, not the system object's.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override {
        if (object == nullptr) return E_POINTER;
        *object = nullptr;
        if (IsEqualIID(id, __uuidof(IUnknown)) || IsEqualIID(id, __uuidof(IDispatch)) ||
            IsEqualIID(id, __uuidof(IAccessible))) {
            *object = static_cast<IAccessible*>(this);
            AddRef();
            return S_OK;
        }
        // Rows given here are counted by their ids: the system's enumeration would have none.
        if (IsEqualIID(id, __uuidof(IEnumVARIANT)) && OwnRows()) return E_NOINTERFACE;
        if (IsEqualIID(id, __uuidof(IEnumVARIANT)) || IsEqualIID(id, __uuidof(IOleWindow))) {
            return system_->QueryInterface(id, object);
        }
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --references_;
        if (left == 0) delete this;
        return left;
    }

    // IDispatch
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
        return system_->GetTypeInfoCount(count);
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID locale, ITypeInfo** info) override {
        return system_->GetTypeInfo(index, locale, info);
    }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID id, LPOLESTR* names, UINT count, LCID locale,
                                            DISPID* ids) override {
        return system_->GetIDsOfNames(id, names, count, locale, ids);
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID member, REFIID id, LCID locale, WORD flags,
                                     DISPPARAMS* parameters, VARIANT* result, EXCEPINFO* exception,
                                     UINT* wrong) override {
        return system_->Invoke(member, id, locale, flags, parameters, result, exception, wrong);
    }

    // IAccessible: the control's own name, description and value; the rest the system's.
    HRESULT STDMETHODCALLTYPE get_accName(VARIANT child, BSTR* name) override {
        if (const int row = OwnRow(child); row >= 0 && name != nullptr) {
            *name = Copy(RowText(control_, row));
            return *name != nullptr ? S_OK : E_OUTOFMEMORY;
        }
        if (!IsSelf(child) || name_.empty()) return system_->get_accName(child, name);
        if (name == nullptr) return E_POINTER;
        *name = Copy(name_);
        return *name != nullptr ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT STDMETHODCALLTYPE get_accDescription(VARIANT child, BSTR* description) override {
        if (!IsSelf(child)) return system_->get_accDescription(child, description);
        if (description == nullptr) return E_POINTER;
        *description = Copy(description_);
        return *description != nullptr ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT STDMETHODCALLTYPE get_accValue(VARIANT child, BSTR* value) override {
        const HRESULT result = system_->get_accValue(child, value);
        if (!IsSelf(child) || value == nullptr || (result == S_OK && *value != nullptr)) {
            return result;
        }
        // Where the system's object has no value for the control, its text is.
        if (!IsWindow(control_)) return result;
        *value = Copy(TextOf(control_));
        return *value != nullptr ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT STDMETHODCALLTYPE get_accParent(IDispatch** parent) override {
        return system_->get_accParent(parent);
    }
    HRESULT STDMETHODCALLTYPE get_accChildCount(long* count) override {
        if (count != nullptr && OwnRows()) {
            *count = static_cast<long>(SendMessageW(control_, LB_GETCOUNT, 0, 0));
            return S_OK;
        }
        return system_->get_accChildCount(count);
    }
    HRESULT STDMETHODCALLTYPE get_accChild(VARIANT child, IDispatch** object) override {
        if (OwnRow(child) >= 0 && object != nullptr) {
            *object = nullptr;
            return S_FALSE;  // a simple element, told of through this object
        }
        return system_->get_accChild(child, object);
    }
    HRESULT STDMETHODCALLTYPE get_accRole(VARIANT child, VARIANT* role) override {
        if (OwnRow(child) >= 0 && role != nullptr) {
            role->vt = VT_I4;
            role->lVal = ROLE_SYSTEM_LISTITEM;
            return S_OK;
        }
        return system_->get_accRole(child, role);
    }
    HRESULT STDMETHODCALLTYPE get_accState(VARIANT child, VARIANT* state) override {
        if (const int row = OwnRow(child); row >= 0 && state != nullptr) {
            long flags = STATE_SYSTEM_SELECTABLE | STATE_SYSTEM_FOCUSABLE;
            if (SendMessageW(control_, LB_GETCURSEL, 0, 0) == row) {
                flags |= STATE_SYSTEM_SELECTED | STATE_SYSTEM_FOCUSED;
            }
            state->vt = VT_I4;
            state->lVal = flags;
            return S_OK;
        }
        return system_->get_accState(child, state);
    }
    HRESULT STDMETHODCALLTYPE get_accHelp(VARIANT child, BSTR* help) override {
        return system_->get_accHelp(child, help);
    }
    HRESULT STDMETHODCALLTYPE get_accHelpTopic(BSTR* file, VARIANT child, long* topic) override {
        return system_->get_accHelpTopic(file, child, topic);
    }
    HRESULT STDMETHODCALLTYPE get_accKeyboardShortcut(VARIANT child, BSTR* shortcut) override {
        return system_->get_accKeyboardShortcut(child, shortcut);
    }
    HRESULT STDMETHODCALLTYPE get_accFocus(VARIANT* child) override {
        return system_->get_accFocus(child);
    }
    HRESULT STDMETHODCALLTYPE get_accSelection(VARIANT* children) override {
        return system_->get_accSelection(children);
    }
    HRESULT STDMETHODCALLTYPE get_accDefaultAction(VARIANT child, BSTR* action) override {
        return system_->get_accDefaultAction(child, action);
    }
    HRESULT STDMETHODCALLTYPE accSelect(long flags, VARIANT child) override {
        return system_->accSelect(flags, child);
    }
    HRESULT STDMETHODCALLTYPE accLocation(long* left, long* top, long* width, long* height,
                                          VARIANT child) override {
        if (const int row = OwnRow(child); row >= 0 && left != nullptr && top != nullptr &&
                                           width != nullptr && height != nullptr) {
            RECT place{};
            if (SendMessageW(control_, LB_GETITEMRECT, static_cast<WPARAM>(row),
                             reinterpret_cast<LPARAM>(&place)) == LB_ERR) {
                return E_FAIL;
            }
            MapWindowPoints(control_, nullptr, reinterpret_cast<POINT*>(&place), 2);
            *left = place.left;
            *top = place.top;
            *width = place.right - place.left;
            *height = place.bottom - place.top;
            return S_OK;
        }
        return system_->accLocation(left, top, width, height, child);
    }
    HRESULT STDMETHODCALLTYPE accNavigate(long direction, VARIANT start, VARIANT* end) override {
        return system_->accNavigate(direction, start, end);
    }
    HRESULT STDMETHODCALLTYPE accHitTest(long left, long top, VARIANT* child) override {
        return system_->accHitTest(left, top, child);
    }
    HRESULT STDMETHODCALLTYPE accDoDefaultAction(VARIANT child) override {
        return system_->accDoDefaultAction(child);
    }
    HRESULT STDMETHODCALLTYPE put_accName(VARIANT child, BSTR name) override {
        return system_->put_accName(child, name);
    }
    HRESULT STDMETHODCALLTYPE put_accValue(VARIANT child, BSTR value) override {
        return system_->put_accValue(child, value);
    }

  private:
    ~Described() { system_->Release(); }

    // Whether the rows are told of here: the system's object tells of no child.
    [[nodiscard]] bool OwnRows() const {
        long count = 0;
        return rows_ && IsWindow(control_) &&
               (system_->get_accChildCount(&count) != S_OK || count == 0);
    }
    // The row child names, where the rows are told of here; else -1.
    [[nodiscard]] int OwnRow(const VARIANT& child) const {
        return !IsSelf(child) && OwnRows() ? RowOf(control_, child) : -1;
    }

    std::atomic<ULONG> references_{1};
    IAccessible* system_;  // held: one reference, released with this object
    HWND control_;
    std::wstring name_;
    std::wstring description_;
    bool rows_;  // the control is a list box
};

// The subclass of a list box, whose rows may be told of here, and of any other control.
constexpr UINT_PTR OfList = 1;
constexpr UINT_PTR OfControl = 0;

LRESULT CALLBACK Answer(HWND control, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR kind,
                        DWORD_PTR data) {
    const Ole* ole = nullptr;
    if (message == WM_GETOBJECT && static_cast<LONG>(lParam) == OBJID_CLIENT &&
        (ole = Ole::Loaded()) != nullptr) {
        IAccessible* system = nullptr;
        if (SUCCEEDED(ole->createStdAccessibleObject(control, OBJID_CLIENT, __uuidof(IAccessible),
                                                     reinterpret_cast<void**>(&system)))) {
            const auto* texts = reinterpret_cast<const AccessibleTexts*>(data);
            // Owned by its references from here: the one given, taken by the answer.
            auto* described = new Described(system, control, platform::Wide(texts->name),
                                            platform::Wide(texts->description), kind == OfList);
            const LRESULT answer = ole->lresultFromObject(__uuidof(IAccessible), wParam, described);
            described->Release();
            return answer;
        }
    }
    if (message == WM_NCDESTROY) RemoveWindowSubclass(control, Answer, kind);
    return DefSubclassProc(control, message, wParam, lParam);
}

}  // namespace

void Describe(HWND control, const AccessibleTexts& texts) {
    SetWindowSubclass(control, Answer, OfControl, reinterpret_cast<DWORD_PTR>(&texts));
}

void DescribeList(HWND list, const AccessibleTexts& texts) {
    SetWindowSubclass(list, Answer, OfList, reinterpret_cast<DWORD_PTR>(&texts));
}

}  // namespace tkx::win32
