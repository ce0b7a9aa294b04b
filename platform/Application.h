#pragma once
// What the core needs from the application, without any window system: a message box and a way
// to end at once. The window, the companion and the tests each plug in their own message box.

#include <functional>
#include <string_view>

namespace platform {

// Flags of a plain box: one OK button and no icon.
inline constexpr unsigned PlainBox = 0;

using MessageBoxHandler =
    std::function<void(std::string_view text, std::string_view caption, unsigned flags)>;

// Replaces the handler; an empty one restores the default, which writes to standard error.
void SetMessageBoxHandler(MessageBoxHandler handler);

// Returns once the user has dismissed the box.
void ShowMessageBox(std::string_view text, std::string_view caption, unsigned flags = PlainBox);

// Thrown by EndAtOnce and caught only at the top of the program, which then shuts down in order
// and exits with the status. Deliberately not a std::exception, so no error handler mistakes it
// for a failure.
struct EndOfProgram {
    int status = 0;
};

// No statement of the caller runs after this.
[[noreturn]] void EndAtOnce();

}  // namespace platform
