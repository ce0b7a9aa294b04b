#pragma once
// What the core needs from the application, without any window system: a message box, a way to
// end at once, and how an event handler's failure is handled. Each front end (the windows, the
// companion, the tests) plugs in its own message box and its own way to leave its message loop.
//
// Every text that crosses this layer is UTF-8; each front end converts at its own edge.

#include <functional>
#include <string_view>

namespace tkx::platform {

// Flags of a plain box: one OK button and no icon.
inline constexpr unsigned PlainBox = 0;

using MessageBoxHandler =
    std::function<void(std::string_view text, std::string_view caption, unsigned flags)>;

// Replaces the handler; an empty one restores the default, which writes to standard error.
void SetMessageBoxHandler(MessageBoxHandler handler);

// Returns once the user has dismissed the box.
void ShowMessageBox(std::string_view text, std::string_view caption, unsigned flags = PlainBox);

// Thrown by EndAtOnce and caught only where a front end can unwind in order (the top of the
// program, or Dispatch), which then exits with the status. Deliberately not a std::exception, so
// no error handler mistakes it for a failure.
struct EndOfProgram {
    int status = 0;
};

// No statement of the caller runs after this.
[[noreturn]] void EndAtOnce();

// Runs a handler during the window's creation: a std::exception is shown by the error report and
// creation goes on; EndOfProgram goes on up to the top of the program.
void RunDuringCreation(const std::function<void()>& handler);

// Runs an event handler as a message loop dispatches it: a std::exception is shown by the error
// report and the window stays; EndOfProgram asks the loop to end through quit, with its status.
// Nothing is thrown out of here, so nothing crosses the message loop.
void Dispatch(const std::function<void()>& handler, const std::function<void(int status)>& quit);

}  // namespace tkx::platform
