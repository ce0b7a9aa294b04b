#pragma once
// A panel as the form describes it: the button face with a raised outer and a lowered inner
// bevel, one pixel each. It is a dialog of its own inside the window (a control parent, so that
// Tab goes through its controls), made from a template that holds its controls; it hands their
// notifications on to the window, so that the window handles them as its own.

#include <windows.h>

namespace tkx::win32 {

// Creates the panel from the dialog template id inside parent, with the control id panelId.
// Returns null when it cannot be made (GetLastError tells why).
[[nodiscard]] HWND CreateBevelPanel(HINSTANCE instance, int id, HWND parent, int panelId);

}  // namespace tkx::win32
