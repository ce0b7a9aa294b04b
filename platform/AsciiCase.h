#pragma once
// Names compared as the game's own platform compares them: ASCII letters without regard to case,
// every other byte or unit as it is.

#include <string_view>

namespace tkx::platform {

template <typename Char>
[[nodiscard]] constexpr Char AsciiLower(Char c) noexcept {
    return c >= Char('A') && c <= Char('Z') ? Char(c - Char('A') + Char('a')) : c;
}

template <typename Char>
[[nodiscard]] constexpr Char AsciiUpper(Char c) noexcept {
    return c >= Char('a') && c <= Char('z') ? Char(c - Char('a') + Char('A')) : c;
}

template <typename Char>
[[nodiscard]] constexpr bool SameIgnoringAsciiCase(std::basic_string_view<Char> a,
                                                   std::basic_string_view<Char> b) noexcept {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
    }
    return true;
}

}  // namespace tkx::platform
