/*
 * Checks that NextUtf8 decodes the first character of a byte string, or reports none when the
 * bytes do not start with a valid one. The cases walk the limits of each sequence length and the
 * ways a sequence can be invalid. Results are compared as text made by Shown, and Hex names the
 * failing input by its bytes, since many inputs are not printable.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "Utf8.h"

namespace {

using namespace std::string_view_literals;

std::string Hex(std::string_view bytes) {
    std::string out;
    for (const char c : bytes) {
        char hex[4];
        // Without the cast a byte such as 0xc3 could be sign-extended to ffffffc3, and the buffer
        // has room for just a space, two digits and the terminator.
        std::snprintf(hex, sizeof hex, " %02x", static_cast<unsigned char>(c));
        out += hex;
    }
    return out.empty() ? "(empty)" : out.substr(1);
}

std::string Shown(tkx::platform::Utf8Char c) {
    char shown[32];
    std::snprintf(shown, sizeof shown, "U+%04X in %zu", static_cast<unsigned>(c.code), c.length);
    return shown;
}

TEST(Utf8, NextReadsOneWholeShortestCharacterOrNone) {
    constexpr tkx::platform::Utf8Char None{};
    // The sv suffix keeps "\0" one byte long instead of empty. In \xe2\x82\xac the payload bits 2,
    // 02 and 2c join to 0x20ac; \xe0\x9f\xbf would give 0x7ff, which fits in two bytes, so it is
    // refused.
    const struct {
        std::string_view bytes;
        tkx::platform::Utf8Char next;
    } cases[] = {
        {""sv, None},
        // One to four bytes, at both ends of each length, and only the first character.
        {"\0"sv, {0, 1}},
        {"A"sv, {0x41, 1}},
        {"\x7f"sv, {0x7f, 1}},
        {"\xc2\x80"sv, {0x80, 2}},
        {"\xc3\xa9t\xc3\xa9"sv, {0xe9, 2}},
        {"\xdf\xbf"sv, {0x7ff, 2}},
        {"\xe0\xa0\x80"sv, {0x800, 3}},
        {"\xe2\x82\xac"sv, {0x20ac, 3}},
        {"\xed\x9f\xbf"sv, {0xd7ff, 3}},
        {"\xee\x80\x80"sv, {0xe000, 3}},
        {"\xef\xbf\xbf"sv, {0xffff, 3}},
        {"\xf0\x90\x80\x80"sv, {0x10000, 4}},
        {"\xf4\x8f\xbf\xbf"sv, {0x10ffff, 4}},
        // Overlong: a shorter form exists.
        {"\xc0\x80"sv, None},
        {"\xc1\xbf"sv, None},
        {"\xe0\x9f\xbf"sv, None},
        {"\xf0\x8f\xbf\xbf"sv, None},
        // Surrogates, and beyond U+10FFFF.
        {"\xed\xa0\x80"sv, None},
        {"\xed\xbf\xbf"sv, None},
        {"\xf4\x90\x80\x80"sv, None},
        {"\xf5\x80\x80\x80"sv, None},
        {"\xff"sv, None},
        // Truncated: the text ends, or another character starts, before the sequence does.
        {"\xc3"sv, None},
        {"\xe2\x82"sv, None},
        {"\xf0\x90\x80"sv, None},
        {"\xe2\x82Z"sv, None},
        {"\xc3\xc3\xa9"sv, None},
        // Stray continuation bytes.
        {"\x80"sv, None},
        {"\xbfZ"sv, None},
        {"\x80\x80\x80"sv, None},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(Shown(tkx::platform::NextUtf8(c.bytes)), Shown(c.next)) << Hex(c.bytes);
    }
}

}  // namespace
