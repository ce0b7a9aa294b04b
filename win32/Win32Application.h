#pragma once
// The application services on Win32: message boxes, and the program file's name.

#include <string>

namespace platform::win32 {

// From now on ShowMessageBox shows a Windows box (MessageBoxW) with one OK button, modal for
// the whole application: every window of the program is disabled while it is up. Flags pass
// through: PlainBox shows no icon, StopIcon the stop icon.
void UseWin32MessageBoxes();

// The full name of the running program's file, in UTF-8.
[[nodiscard]] std::string ProgramFile();

}  // namespace platform::win32
