#pragma once
// The application services on Qt: the display, the message boxes and the fonts.

#include <QFont>
#include <QPoint>
#include <QSize>
#include <functional>
#include <string_view>

class QWidget;

namespace tkx::qt {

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

// The Windows faces the form asks for have metric-compatible stand-ins ("MS Sans Serif" is drawn
// in Liberation Sans, else Arial, rather than fontconfig's wider default).
void UseSubstituteFonts();

// asked in the first of its stand-ins that is installed, as the only family named: a font that
// names a missing face, or several, costs Qt a fallback search through every installed font
// before anything is drawn. asked itself where it has no stand-in installed.
[[nodiscard]] QFont LocalFont(const QFont& asked);

// The position for a window of outer size at position on the screen there: moved only as far as
// needed for it to lie inside the screen's available area, and kept where it already does.
[[nodiscard]] QPoint PlaceOnScreen(QPoint position, QSize size);

}  // namespace tkx::qt
