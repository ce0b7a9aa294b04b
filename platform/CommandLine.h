#pragma once
// What a command-line program needs of the system beyond the file layer: its standard output
// and error, and a current folder of the user's choosing. Texts are UTF-8 here; each system's
// side converts at its edge.

#include <string>
#include <string_view>
#include <vector>

namespace tkx::platform {

enum class StandardStream { Output, Error };

// Writes text whole. On POSIX, and on Windows where the stream is redirected to a file or a
// pipe, as UTF-8 bytes (on Windows with CR LF line ends); to a Windows console as wide text, so
// that it shows in any script whatever the console's code page. Throws IoError naming
// "standard output" or "standard error", with the system's reason.
void WriteStandard(StandardStream stream, std::string_view text);

// Throws IoError(folder, "cannot change to this folder", the system's reason).
void ChangeCurrentFolder(const std::string& folder);

#ifdef _WIN32
// The arguments after the program's name, as wmain has them, in UTF-8.
[[nodiscard]] std::vector<std::string> Utf8Arguments(int argc, wchar_t** argv);
#endif

}  // namespace tkx::platform
