// The floor on Windows: a plain Win32 window with the same three controls as TKX.exe's, and
// nothing else: no dialog template, no file, no icon, no completion.

#include <windows.h>

#include <commctrl.h>

#include <string>

namespace {

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Posting the quit message ends the loop in WinMain; without it the process would run on after
    // its window is gone.
    if (message == WM_DESTROY) PostQuitMessage(0);
    return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int show) {
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = WindowProc;
    windowClass.hInstance = instance;
    windowClass.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
    windowClass.lpszClassName = L"BareWindow";
    RegisterClassExW(&windowClass);
    const HWND window = CreateWindowExW(0, L"BareWindow", L"Bare window",
                                        WS_OVERLAPPED | WS_SYSMENU | WS_THICKFRAME, 518, 406, 268,
                                        89, nullptr, nullptr, instance, nullptr);
    const HWND panel = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE | SS_ETCHEDFRAME,
                                       10, 8, 241, 41, window, nullptr, instance, nullptr);
    // The list is a child of the window, not of the panel, so the panel's corner is added in: 10 +
    // 11 = 21 across, 8 + 10 = 18 down. The height of 150 includes the opened drop-down list.
    const HWND list =
        CreateWindowExW(0, L"COMBOBOX", L"", WS_CHILD | WS_VISIBLE | WS_TABSTOP | CBS_DROPDOWN, 21,
                        18, 109, 150, window, nullptr, instance, nullptr);
    for (int i = 1; i <= 24; ++i) {
        const std::wstring entry = L"Entry " + std::to_wstring(i);
        // The combo box keeps its own copy of the text, so entry may go at the end of each pass.
        SendMessageW(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(entry.c_str()));
    }
    SendMessageW(list, CB_SETCURSEL, 0, 0);
    CreateWindowExW(0, L"BUTTON", L"Select", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON,
                    141, 18, 97, 25, window, nullptr, instance, nullptr);
    (void)panel;
    ShowWindow(window, show);
    MSG message;
    // GetMessageW gives 0 for the quit message and -1 for an error; a plain truth test would go on
    // looping at -1.
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return 0;
}
