#include "Win32Application.h"

#include <windows.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "Application.h"
#include "ErrorReport.h"
#include "Handles.h"
#include "windows/Text.h"

namespace tkx::win32 {
namespace {

static_assert(platform::PlainBox == MB_OK && platform::StopIcon == MB_ICONSTOP,
              "the platform's box flags are Windows' own");

BOOL CALLBACK ShiftChild(HWND child, LPARAM by) {
    RECT rect;
    GetWindowRect(child, &rect);
    MapWindowPoints(HWND_DESKTOP, GetParent(child), reinterpret_cast<POINT*>(&rect), 2);
    SetWindowPos(child, nullptr, rect.left + static_cast<int>(by), rect.top, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    return TRUE;
}

// Windows puts a box in the middle of the screen. TKX's stands over the window it belongs to,
// as the Qt window's boxes do, and one of no window (the missing file's, before the window) in
// the middle of the work area; either kept inside the work area.
void PlaceBox(HWND box) {
    RECT rect;
    GetWindowRect(box, &rect);
    // An owner not shown yet (the window while it loads the file) is where it will be shown.
    const HWND owner = GetWindow(box, GW_OWNER);
    const bool over = owner != nullptr;
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    GetMonitorInfoW(MonitorFromWindow(over ? owner : box, MONITOR_DEFAULTTOPRIMARY), &monitor);
    const RECT& work = monitor.rcWork;
    RECT around = work;
    if (over) GetWindowRect(owner, &around);
    const int width = rect.right - rect.left;
    const int height = rect.bottom - rect.top;
    const int x = std::clamp((around.left + around.right - width) / 2, work.left,
                             std::max(work.left, work.right - width));
    const int y = std::clamp((around.top + around.bottom - height) / 2, work.top,
                             std::max(work.top, work.bottom - height));
    SetWindowPos(box, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// A box is as wide as its text, but its caption needs room too: the caption's text in the
// caption font, the frame, and the icon and the three buttons a window manager may put beside
// it (some do, even on a box). A wider box keeps its middle, and its contents in the middle.
LRESULT CALLBACK WidenForCaption(int code, WPARAM wParam, LPARAM lParam) {
    // Once the box has laid itself out (WM_INITDIALOG), before it is shown.
    const auto* call = reinterpret_cast<const CWPRETSTRUCT*>(lParam);
    if (code == HC_ACTION && call->message == WM_INITDIALOG) {
        const HWND box = call->hwnd;
        wchar_t className[16] = {};
        GetClassNameW(box, className, 16);
        if (std::wstring_view(className) == L"#32770") {
            NONCLIENTMETRICSW metrics{};
            metrics.cbSize = sizeof metrics;
            SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
            const UniqueFont font(CreateFontIndirectW(&metrics.lfCaptionFont));
            std::wstring caption(static_cast<std::size_t>(GetWindowTextLengthW(box)) + 1, L'\0');
            caption.resize(static_cast<std::size_t>(
                GetWindowTextW(box, caption.data(), static_cast<int>(caption.size()))));
            const HDC dc = GetDC(box);
            const HGDIOBJ old = SelectObject(dc, font.get());
            SIZE text{};
            GetTextExtentPoint32W(dc, caption.c_str(), static_cast<int>(caption.size()), &text);
            SelectObject(dc, old);
            ReleaseDC(box, dc);
            // Twice the text: a window manager's title font can be larger than Windows' own.
            const int wanted = 2 * static_cast<int>(text.cx) + 4 * GetSystemMetrics(SM_CXSIZE) +
                               2 * GetSystemMetrics(SM_CXSIZEFRAME) + 16;
            RECT rect;
            GetWindowRect(box, &rect);
            if (const int more = wanted - (rect.right - rect.left); more > 0) {
                SetWindowPos(box, nullptr, rect.left - more / 2, rect.top, wanted,
                             rect.bottom - rect.top, SWP_NOZORDER | SWP_NOACTIVATE);
                EnumChildWindows(box, ShiftChild, more / 2);
            }
            PlaceBox(box);
        }
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

HWND& Owner() {
    static HWND owner = nullptr;
    return owner;
}

BOOL CALLBACK DisableOther(HWND window, LPARAM disabled) {
    if (window != Owner() && IsWindowEnabled(window)) {
        EnableWindow(window, FALSE);
        reinterpret_cast<std::vector<HWND>*>(disabled)->push_back(window);
    }
    return TRUE;
}

void ShowWin32Box(std::string_view text, std::string_view caption, unsigned flags) {
    const HHOOK hook =
        SetWindowsHookExW(WH_CALLWNDPROCRET, WidenForCaption, nullptr, GetCurrentThreadId());
    const HWND owner = IsWindow(Owner()) ? Owner() : nullptr;
    if (owner == nullptr) {
        // Task-modal: every window of this thread is disabled while it is up.
        MessageBoxW(nullptr, platform::Wide(text).c_str(), platform::Wide(caption).c_str(),
                    flags | MB_OK | MB_TASKMODAL);
    } else {
        // An owned box disables only its owner; the program's other windows are disabled here.
        std::vector<HWND> disabled;
        EnumThreadWindows(GetCurrentThreadId(), DisableOther, reinterpret_cast<LPARAM>(&disabled));
        MessageBoxW(owner, platform::Wide(text).c_str(), platform::Wide(caption).c_str(),
                    flags | MB_OK | MB_APPLMODAL);
        for (const HWND window : disabled) EnableWindow(window, TRUE);
    }
    if (hook != nullptr) UnhookWindowsHookEx(hook);
}

}  // namespace

void UseWin32MessageBoxes() {
    platform::SetMessageBoxHandler(ShowWin32Box);
}

MessageBoxOwner::MessageBoxOwner(HWND owner) noexcept : previous_(Owner()) {
    Owner() = owner;
}

MessageBoxOwner::~MessageBoxOwner() {
    Owner() = previous_;
}

std::string ProgramFile() {
    std::wstring name(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
        if (length < name.size()) {
            name.resize(length);
            return platform::Utf8(name);
        }
        name.resize(name.size() * 2);
    }
}

}  // namespace tkx::win32
