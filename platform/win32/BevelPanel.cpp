/*
 * Registers a window class whose windows draw their own face and bevel, and pass their children's
 * notifications and colour requests up to the parent. PanelProc does both, calling Paint for the
 * drawing and leaving the remaining messages to Windows.
 */
#include "BevelPanel.h"

#include <windows.h>

namespace platform::win32 {
namespace {

void Paint(HWND panel) {
    PAINTSTRUCT paint;
    const HDC dc = BeginPaint(panel, &paint);
    RECT rect;
    GetClientRect(panel, &rect);
    FillRect(dc, &rect, GetSysColorBrush(COLOR_BTNFACE));
    // Highlight above and left, shadow below and right; then the other way round inside.
    DrawEdge(dc, &rect, BDR_RAISEDINNER, BF_RECT);
    // One pixel in on each side, so a 100 by 50 panel gets its second edge around 98 by 48.
    InflateRect(&rect, -1, -1);
    DrawEdge(dc, &rect, BDR_SUNKENOUTER, BF_RECT);
    EndPaint(panel, &paint);
}

LRESULT CALLBACK PanelProc(HWND panel, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_PAINT:
            Paint(panel);
            return 0;
        // Claims the erasing as done: Paint fills the whole client area itself, and erasing first
        // would flicker.
        case WM_ERASEBKGND:
            return 1;
        case WM_COMMAND:
        case WM_NOTIFY:
        case WM_CTLCOLORBTN:
        case WM_CTLCOLOREDIT:
        case WM_CTLCOLORLISTBOX:
        case WM_CTLCOLORSTATIC:
            return SendMessageW(GetParent(panel), message, wParam, lParam);
        default:
            return DefWindowProcW(panel, message, wParam, lParam);
    }
}

}  // namespace

void RegisterBevelPanel() {
    static const bool registered = [] {
        WNDCLASSEXW panelClass{};
        panelClass.cbSize = sizeof panelClass;
        // A resize repaints everything, or the old bevel would stay behind inside the grown panel.
        panelClass.style = CS_HREDRAW | CS_VREDRAW;
        panelClass.lpfnWndProc = PanelProc;
        panelClass.hInstance = GetModuleHandleW(nullptr);
        panelClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        panelClass.lpszClassName = BevelPanelClass;
        return RegisterClassExW(&panelClass) != 0;
    }();
    (void)registered;
}

}  // namespace platform::win32
