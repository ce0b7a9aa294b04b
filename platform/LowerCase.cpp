#include "LowerCase.h"

#include "Utf8.h"

namespace tkx::platform {
namespace {

// Chooses the shortest form for the code: 0xE4 becomes C3 A4.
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
        const Utf8Char decoded = NextUtf8(utf8);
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
