/*
 * Checks where a window goes when its wanted rectangle may not fit a screen's work area. Each case
 * passes an area and a wanted rectangle to PlaceInArea and compares the whole result, so a change
 * of size would fail as well as a wrong position. The areas include ones that do not start at 0,0.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string_view>

#include "ScreenRect.h"

namespace tkx::platform {

// Sits in the namespace of ScreenRect because GoogleTest finds it by argument-dependent lookup;
// failures then print as "518,406 268x89".
void PrintTo(const ScreenRect& rect, std::ostream* out) {
    *out << rect.left << ',' << rect.top << ' ' << rect.width << 'x' << rect.height;
}

}  // namespace tkx::platform

namespace {

using tkx::platform::ScreenRect;

// The form's outer rectangle at 96 dots per inch, and at 144 and 192.
constexpr ScreenRect Form{518, 406, 268, 89};
// One and a half times Form, with the height of 133.5 rounded up to 134.
constexpr ScreenRect Form150{777, 609, 402, 134};
constexpr ScreenRect Form200{1036, 812, 536, 178};
constexpr ScreenRect Screen{0, 0, 1280, 1024};

TEST(ScreenRect, AWindowIsMovedOnlyAsFarAsItsScreensWorkAreaNeeds) {
    // Past the right edge, left becomes area right minus width: 640 - 268 = 372. Where the window
    // is larger than the area the left or top edge wins: 200 - 268 = -68 would be off the screen,
    // so left is 0.
    const struct {
        std::string_view what;
        ScreenRect area, wanted, placed;
    } cases[] = {
        {"fits", Screen, Form, Form},
        {"fits exactly", {0, 0, 786, 495}, Form, Form},
        {"off the right edge", {0, 0, 640, 1024}, Form, {372, 406, 268, 89}},
        {"off the bottom edge", {0, 0, 1280, 480}, Form, {518, 391, 268, 89}},
        {"off both on a small screen", {0, 0, 640, 480}, Form, {372, 391, 268, 89}},
        {"off the left edge", Screen, {-30, 406, 268, 89}, {0, 406, 268, 89}},
        {"off the top edge", Screen, {518, -5, 268, 89}, {518, 0, 268, 89}},
        {"left of a work area beside a task bar",
         {60, 30, 1220, 994},
         {20, 10, 268, 89},
         {60, 30, 268, 89}},
        {"a monitor left of the first",
         {-1920, 0, 1920, 1040},
         {-1950, -10, 268, 89},
         {-1920, 0, 268, 89}},
        {"too wide: at the left edge", {0, 0, 200, 1024}, Form, {0, 406, 268, 89}},
        {"too tall: at the top edge", {0, 0, 1280, 60}, Form, {518, 0, 268, 89}},
        {"too large: at the top left", {100, 50, 200, 40}, Form, {100, 50, 268, 89}},
        {"scaled 150 %, fits", Screen, Form150, Form150},
        {"scaled 200 %, off the right edge", Screen, Form200, {744, 812, 536, 178}},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(tkx::platform::PlaceInArea(c.area, c.wanted), c.placed) << c.what;
    }
}

}  // namespace
