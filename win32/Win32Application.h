#pragma once
// The application services on Win32: message boxes, and the program file's name.

#include <windows.h>

#include <string>

namespace tkx::win32 {

// From now on ShowMessageBox shows a Windows box (MessageBoxW) with one OK button, modal for
// the whole application: every window of the program is disabled while it is up. Flags pass
// through: PlainBox shows no icon, StopIcon the stop icon.
void UseWin32MessageBoxes();

// While one lives, the boxes belong to owner (the main window, once it is shown): they stay
// above it and have no taskbar button of their own. Without one, a box has no owner.
class MessageBoxOwner {
  public:
    explicit MessageBoxOwner(HWND owner) noexcept;
    MessageBoxOwner(const MessageBoxOwner&) = delete;
    MessageBoxOwner& operator=(const MessageBoxOwner&) = delete;
    ~MessageBoxOwner();

  private:
    HWND previous_;
};

// The full name of the running program's file, in UTF-8.
[[nodiscard]] std::string ProgramFile();

}  // namespace tkx::win32
