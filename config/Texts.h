#pragma once
// The program's fixed texts, each in one place.

#include <string_view>

namespace tkx {

inline constexpr std::string_view MissingFileText = "File \"mw2prm.cfg\" not found!";
inline constexpr std::string_view MissingFileCaption = "Error!";
inline constexpr std::string_view PatchedText = "Custom 'Mech selected!";
inline constexpr std::string_view PatchedCaption = "File Patched!";

// On standard error, when the window has nowhere to be shown.
inline constexpr std::string_view NoDisplayText =
    "TKX needs a graphical display (X11 or Wayland), and none could be opened.";

}  // namespace tkx
