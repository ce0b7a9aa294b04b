#pragma once
// Scaling from the form's pixels at 96 dots per inch to a window's own resolution: done here
// only, never by hand where a control is placed.

#include <windows.h>

namespace tkx::win32 {

inline constexpr UINT DesignDpi = 96;

// The resolution of the monitor the window is on (per-monitor aware), or the system's where
// Windows cannot tell per window (before Windows 10).
[[nodiscard]] UINT DpiOf(HWND window) noexcept;

// px at 96 dots per inch, at dpi; rounded to the nearest pixel.
[[nodiscard]] constexpr int Scaled(int px, UINT dpi) noexcept {
    const long long scaled = static_cast<long long>(px) * dpi;
    const long long half = DesignDpi / 2;
    return static_cast<int>(scaled >= 0 ? (scaled + half) / DesignDpi
                                        : -((-scaled + half) / DesignDpi));
}

// The font height (negative: the character height) of points at dpi, as Windows computes it.
[[nodiscard]] constexpr int FontHeight(int points, UINT dpi) noexcept {
    return -static_cast<int>((static_cast<long long>(points) * dpi + 36) / 72);
}

}  // namespace tkx::win32
