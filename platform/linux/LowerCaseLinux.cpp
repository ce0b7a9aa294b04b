// Lower case on Linux: the C library's Unicode case mapping, from the C.UTF-8 locale whatever the
// environment's, so that the title does not change with LANG.

#include <locale.h>
#include <wctype.h>

#include "LowerCase.h"

namespace tkx::platform {

char32_t LowerLetter(char32_t code) {
    // Made once and kept for the program's life.
    static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    if (utf8 == static_cast<locale_t>(0)) {
        return code >= U'A' && code <= U'Z' ? code - U'A' + U'a' : code;
    }
    return static_cast<char32_t>(towlower_l(static_cast<wint_t>(code), utf8));
}

}  // namespace tkx::platform
