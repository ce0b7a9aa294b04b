/*
 * Creates a child dialog from a template, whose procedure paints the background and both bevels
 * while erasing and relays control notifications to the parent window.
 */
#include "BevelPanel.h"

namespace tkx::win32 {
namespace {

void PaintBevels(HWND panel, HDC dc) {
    RECT rect;
    GetClientRect(panel, &rect);
    FillRect(dc, &rect, GetSysColorBrush(COLOR_BTNFACE));
    // Highlight above and left, shadow below and right; then the other way round inside.
    DrawEdge(dc, &rect, BDR_RAISEDINNER, BF_RECT);
    // Without BF_ADJUST, DrawEdge leaves rect unchanged, so the inner edge needs this step inward.
    InflateRect(&rect, -1, -1);
    DrawEdge(dc, &rect, BDR_SUNKENOUTER, BF_RECT);
}

INT_PTR CALLBACK PanelProc(HWND panel, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_INITDIALOG:
            return FALSE;  // the focus is the window's to give
        case WM_ERASEBKGND:
            PaintBevels(panel, reinterpret_cast<HDC>(wParam));
            // TRUE only says the message was handled; its own result goes here, nonzero meaning
            // the background is erased.
            SetWindowLongPtrW(panel, DWLP_MSGRESULT, 1);
            return TRUE;
        case WM_COMMAND:
        case WM_NOTIFY:
            SetWindowLongPtrW(panel, DWLP_MSGRESULT,
                              SendMessageW(GetParent(panel), message, wParam, lParam));
            return TRUE;
        default:
            return FALSE;
    }
}

}  // namespace

HWND CreateBevelPanel(HINSTANCE instance, int id, HWND parent, int panelId) {
    const HWND panel = CreateDialogParamW(instance, MAKEINTRESOURCEW(id), parent, PanelProc, 0);
    // CreateDialogParamW takes no control id, so it is set afterwards, too late for WM_INITDIALOG
    // to see.
    if (panel != nullptr) SetWindowLongPtrW(panel, GWLP_ID, panelId);
    return panel;
}

}  // namespace tkx::win32
