#pragma once
// The application services on Qt: the message boxes.

namespace platform {

// From now on ShowMessageBox shows a Qt box, modal for the whole application, with one OK
// button: no icon for flags PlainBox, a stop icon for StopIcon.
void UseQtMessageBoxes();

}  // namespace platform
