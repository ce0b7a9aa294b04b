#pragma once
// A panel as the form describes it: the button face with a raised outer and a lowered inner
// bevel, one pixel each. It holds the list and the button and hands their notifications on to
// the window it sits in, so that the window handles them as its own.

namespace platform::win32 {

// The window class name a dialog template gives the panel.
inline constexpr wchar_t BevelPanelClass[] = L"TkxBevelPanel";

// Registers the class once for this program; call before creating a window that uses it.
void RegisterBevelPanel();

}  // namespace platform::win32
