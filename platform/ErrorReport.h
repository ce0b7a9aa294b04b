#pragma once
// The standard error report: what the application shows for a failure that leaves one of the
// window's event handlers. No window system here; the box itself comes through ShowMessageBox.

#include <string>
#include <string_view>

namespace tkx::platform {

// Flags of the error report's box: a stop icon and one OK button.
inline constexpr unsigned StopIcon = 0x10;

// The failure's text, with a full stop appended when the text is not empty and its last byte
// sorts after ".".
[[nodiscard]] std::string ErrorReportText(std::string_view failure);

// The application's title, taken from the program file: its name without the folder (after the
// last '/' or '\'), without everything from the first "." on, and with every letter after the
// first in lower case, by Unicode's rules ("TKX" -> "Tkx", "C:\Games\TKX.exe" -> "Tkx",
// "ÄÖÜ.exe" -> "Äöü").
[[nodiscard]] std::string ApplicationTitleFor(std::string_view programFile);

// The title the error report uses; set once at start.
void SetApplicationTitle(std::string title);
[[nodiscard]] const std::string& ApplicationTitle();

// Shows the report and returns once it has been dismissed.
void ReportError(std::string_view failure);

}  // namespace tkx::platform
