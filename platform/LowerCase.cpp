#include "LowerCase.h"

namespace tkx::platform {
namespace {

// The code point utf8 starts with and its length, or length 0 when it is no UTF-8.
struct Decoded {
    char32_t code = 0;
    std::size_t length = 0;
};

Decoded Decode(std::string_view utf8) {
    const auto lead = static_cast<unsigned char>(utf8[0]);
    std::size_t length = lead < 0x80                    ? 1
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

void Encode(char32_t code, std::string& out) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xc0 | code >> 6);
        out += static_cast<char>(0x80 | (code & 0x3f));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xe0 | code >> 12);
        out += static_cast<char>(0x80 | (code >> 6 & 0x3f));
        out += static_cast<char>(0x80 | (code & 0x3f));
    } else {
        out += static_cast<char>(0xf0 | code >> 18);
        out += static_cast<char>(0x80 | (code >> 12 & 0x3f));
        out += static_cast<char>(0x80 | (code >> 6 & 0x3f));
        out += static_cast<char>(0x80 | (code & 0x3f));
    }
}

}  // namespace

std::string LowerCase(std::string_view utf8) {
    std::string out;
    while (!utf8.empty()) {
        const Decoded decoded = Decode(utf8);
        if (decoded.length == 0) {
            out += utf8[0];
            utf8.remove_prefix(1);
        } else {
            Encode(LowerLetter(decoded.code), out);
            utf8.remove_prefix(decoded.length);
        }
    }
    return out;
}

}  // namespace tkx::platform
