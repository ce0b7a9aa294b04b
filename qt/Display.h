#pragma once
// Opening the display on Qt.

#include <functional>
#include <string_view>

namespace tkx::qt {

// Runs create, which makes the application object. Without a display to open (no DISPLAY or
// WAYLAND_DISPLAY, or one that cannot be opened, or no plugin for it) it prints noDisplay on
// standard error and exits with status 1 instead of Qt's abort. Where only WAYLAND_DISPLAY is set
// it asks for Wayland; QT_QPA_PLATFORM, where set, still decides.
void OpenDisplay(const std::function<void()>& create, std::string_view noDisplay);

}  // namespace tkx::qt
