#pragma once
// The application services on Qt: message boxes, the standard error report around event
// handlers, and ending at once from inside the message loop. No exception crosses Qt's loop.

#include <functional>

namespace platform {

// From now on ShowMessageBox shows a Qt box, modal for the whole application, with one OK
// button: no icon for flags PlainBox, a stop icon for StopIcon.
void UseQtMessageBoxes();

// Runs a handler during the window's creation: a failure is shown by the error report and
// creation goes on; EndOfProgram goes on up to the top of the program.
void RunDuringCreation(const std::function<void()>& handler);

// Runs an event handler as the message loop dispatches it: a failure is shown by the error
// report and the window stays; EndOfProgram ends the message loop with its status.
void Dispatch(const std::function<void()>& handler);

}  // namespace platform
