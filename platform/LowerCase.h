#pragma once
// Letters in lower case by Unicode's rules, as the system knows them; the error report's
// title needs it for a program file named in any language.

#include <string>
#include <string_view>

namespace tkx::platform {

// utf8 with every letter in lower case; bytes that are not UTF-8 stay as they are.
[[nodiscard]] std::string LowerCase(std::string_view utf8);

// One code point in lower case: each platform's own mapping.
[[nodiscard]] char32_t LowerLetter(char32_t code);

}  // namespace tkx::platform
