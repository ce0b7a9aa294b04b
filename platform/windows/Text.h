#pragma once
// Texts between this program (UTF-8) and the Windows API (UTF-16), converted at the edge.

#include <string>
#include <string_view>

namespace tkx::platform {

[[nodiscard]] std::wstring Wide(std::string_view utf8);
[[nodiscard]] std::string Utf8(std::wstring_view wide);

// The system's own text for an error code (GetLastError), without its line end.
[[nodiscard]] std::string SystemMessage(unsigned long code);

}  // namespace tkx::platform
