// Where the running TKX window is, as Windows tells any program: one line "window" with its
// rectangle, frame included (GetWindowRect), and one line "client" with its client area, each
// as WxH+X+Y in screen coordinates. Exits 1 when the window cannot be found or asked.

#include <windows.h>

#include <cstdio>

#include "windows/Text.h"

namespace {

void Tell(const char* what, const RECT& rect) {
    std::printf("%s\t%ldx%ld+%ld+%ld\n", what, rect.right - rect.left, rect.bottom - rect.top,
                rect.left, rect.top);
}

}  // namespace

int main() {
    const HWND window = FindWindowW(nullptr, L"TKX Custom 'Mech Selector");
    if (window == nullptr) {
        std::fputs("no TKX window\n", stderr);
        return 1;
    }
    RECT outer{};
    RECT client{};
    if (!GetWindowRect(window, &outer) || !GetClientRect(window, &client)) {
        std::fprintf(stderr, "cannot ask where the TKX window is: %s\n",
                     tkx::platform::SystemMessage(GetLastError()).c_str());
        return 1;
    }
    MapWindowPoints(window, HWND_DESKTOP, reinterpret_cast<POINT*>(&client), 2);
    Tell("window", outer);
    Tell("client", client);
    return 0;
}
