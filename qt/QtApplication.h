#pragma once
// The application services on Qt: the display, the message boxes and the fonts.

#include <QPoint>
#include <QSize>
#include <functional>
#include <string_view>

class QWidget;

namespace platform {

// Runs create, which makes the application object. Without a display to open (no DISPLAY or
// WAYLAND_DISPLAY, or one that cannot be opened, or no plugin for it) it prints noDisplay on
// standard error and exits with status 1 instead of Qt's abort. Where only WAYLAND_DISPLAY is set
// it asks for Wayland; QT_QPA_PLATFORM, where set, still decides.
void OpenDisplay(const std::function<void()>& create, std::string_view noDisplay);

// From now on ShowMessageBox shows a Qt box, modal for the whole application, with one OK
// button: no icon for flags PlainBox, a stop icon for StopIcon; wide enough for its caption.
void UseQtMessageBoxes();

// From now on the Qt boxes belong to window, as long as it lives: transient for it and placed
// over it by any window manager, and still modal for the whole application.
void SetBoxOwner(QWidget& window);

// Where no font of a requested Windows face is installed, its metric-compatible stand-in is used
// ("MS Sans Serif" is drawn in Liberation Sans rather than fontconfig's wider default).
void UseSubstituteFonts();

// The position for a window of outer size at position on the screen there: moved only as far as
// needed for it to lie inside the screen's available area, and kept where it already does.
[[nodiscard]] QPoint PlaceOnScreen(QPoint position, QSize size);

}  // namespace platform
