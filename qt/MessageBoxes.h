#pragma once
// The message boxes on Qt.

class QWidget;

namespace tkx::qt {

// From now on ShowMessageBox shows a Qt box, modal for the whole application, with one OK
// button: no icon for flags PlainBox, a stop icon for StopIcon; wide enough for its caption.
void UseQtMessageBoxes();

// From now on the Qt boxes belong to window, as long as it lives: transient for it and placed
// over it by any window manager, and still modal for the whole application.
void SetBoxOwner(QWidget& window);

}  // namespace tkx::qt
