#pragma once
// Where a window goes on its screen, the same rule in every window: no window system here, only
// rectangles in the screen's pixels.

namespace tkx::platform {

// A rectangle on the screen: its top left corner and its size.
struct ScreenRect {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;

    constexpr bool operator==(const ScreenRect&) const = default;
};

// The window's outer rectangle wanted, moved only as far as it must be to lie inside area (the
// screen's work area), and kept where it already does. A window larger than area goes to its left
// or top edge, so that the caption and the controls at the top left can still be reached.
[[nodiscard]] constexpr ScreenRect PlaceInArea(const ScreenRect& area,
                                               const ScreenRect& wanted) noexcept {
    const auto fit = [](int at, int length, int start, int room) {
        if (at + length > start + room) at = start + room - length;
        return at < start ? start : at;
    };
    return {fit(wanted.left, wanted.width, area.left, area.width),
            fit(wanted.top, wanted.height, area.top, area.height), wanted.width, wanted.height};
}

}  // namespace tkx::platform
