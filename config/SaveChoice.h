#pragma once
// What every selector window does with the user's choice, so that none can do less.

#include <cstdint>

namespace tkx::config {

// Saves the row at position (a list position, or NoMech) into the file last loaded, loading it
// again first when the last load failed (a load that fails throws platform::IoError). A save that
// fails throws platform::IoError, and the window stays. A warning from a save that went through
// is shown in the error report, and then, as after any save, the confirmation; then the program
// ends at once.
[[noreturn]] void SaveChoice(std::int32_t position);

}  // namespace tkx::config
