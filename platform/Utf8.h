#pragma once
// Reading UTF-8 one character at a time, strictly: each caller decides what becomes of a byte
// that starts no character.

#include <cstddef>
#include <string_view>

namespace tkx::platform {

struct Utf8Char {
    char32_t code = 0;
    std::size_t length = 0;  // in bytes; 0 where utf8 starts with no character
};

// The character utf8 starts with. Length 0 where utf8 is empty or does not start with a whole
// sequence in the shortest form of a code point up to U+10FFFF other than a surrogate: a stray
// continuation byte, a lead byte without all its continuation bytes, an overlong form, a
// surrogate, beyond U+10FFFF, or a byte that is never UTF-8 (C0, C1, F5 to FF).
[[nodiscard]] constexpr Utf8Char NextUtf8(std::string_view utf8) noexcept {
    if (utf8.empty()) return {};
    const auto lead = static_cast<unsigned char>(utf8[0]);
    const std::size_t length = lead < 0x80                    ? 1
                               : lead >= 0xc2 && lead <= 0xdf ? 2
                               : lead >= 0xe0 && lead <= 0xef ? 3
                               : lead >= 0xf0 && lead <= 0xf4 ? 4
                                                              : 0;
    if (length == 0 || utf8.size() < length) return {};
    char32_t code = length == 1 ? lead : lead & (0x7fu >> length);
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(utf8[i]);
        if ((next & 0xc0u) != 0x80u) return {};
        code = code << 6 | (next & 0x3fu);
    }
    constexpr char32_t shortest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < shortest[length] || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) return {};
    return {code, length};
}

}  // namespace tkx::platform
