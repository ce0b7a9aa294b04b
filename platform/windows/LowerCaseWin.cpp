// Lower case on Windows: the system's own mapping (CharLowerBuffW), as Windows shows names.

#include <windows.h>

#include "LowerCase.h"

namespace tkx::platform {

char32_t LowerLetter(char32_t code) {
    if (code >= 0x10000) {
        // A pair of surrogates, lowered together.
        wchar_t pair[2] = {static_cast<wchar_t>(0xd800 + ((code - 0x10000) >> 10)),
                           static_cast<wchar_t>(0xdc00 + ((code - 0x10000) & 0x3ff))};
        CharLowerBuffW(pair, 2);
        return 0x10000 + ((static_cast<char32_t>(pair[0]) - 0xd800) << 10) +
               (static_cast<char32_t>(pair[1]) - 0xdc00);
    }
    wchar_t unit = static_cast<wchar_t>(code);
    CharLowerBuffW(&unit, 1);
    return unit;
}

}  // namespace tkx::platform
