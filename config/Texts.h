#pragma once
// The program's fixed texts, each in one place.

#include <string_view>

namespace tkx::config {

// The window's caption; the programs' name, too, where they are listed (CMake reads it from here).
inline constexpr std::string_view FormCaption = "TKX Custom 'Mech Selector";

inline constexpr std::string_view MissingFileText = "File \"mw2prm.cfg\" not found!";
inline constexpr std::string_view MissingFileCaption = "Error!";
inline constexpr std::string_view PatchedText = "Custom 'Mech selected!";
inline constexpr std::string_view PatchedCaption = "File Patched!";

// What screen readers are told of the list, and of its text field, in every window.
inline constexpr std::string_view MechListName = "Custom 'Mech";
inline constexpr std::string_view MechListDescription =
    "The 'Mech the game is to use: type the start of its name, or open the list";
inline constexpr std::string_view MechFieldDescription = "Type the start of a 'Mech's name";
// Of the open list, the panel and the button, in every window.
inline constexpr std::string_view MechRowsName = "'Mechs";
inline constexpr std::string_view MechRowsDescription = "The 24 'Mechs to choose from";
inline constexpr std::string_view PanelName = "Custom 'Mech choice";
inline constexpr std::string_view PanelDescription =
    "The 'Mech list and the button that writes the choice";
inline constexpr std::string_view OKDescription =
    "Writes the chosen 'Mech into mw2prm.cfg, confirms, and ends";

// On standard error, when the window has nowhere to be shown.
inline constexpr std::string_view NoDisplayText =
    "TKX needs a graphical display (X11 or Wayland), and none could be opened.";

}  // namespace tkx::config
