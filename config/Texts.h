#pragma once
// The program's fixed texts, each in one place.

#include <string_view>

namespace tkx {

inline constexpr std::string_view MissingFileText = "File \"mw2prm.cfg\" not found!";
inline constexpr std::string_view MissingFileCaption = "Error!";
inline constexpr std::string_view PatchedText = "Custom 'Mech selected!";
inline constexpr std::string_view PatchedCaption = "File Patched!";

}  // namespace tkx
