#pragma once
// One listing of the game file's folder, taken once per load: the look-up in any letter case and
// the sweep of a cut save's copies both read it, so that a folder of some thousand files is read
// once, not once for each.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "FileAccess.h"

namespace tkx::platform {

struct FolderListing {
    std::filesystem::path folder;  // as given: empty for the current folder
    // The entries' names as the system gives them, but "." and "..".
    std::vector<std::filesystem::path::string_type> names;
    // Where the listing failed, the system's code (errno, GetLastError()); opened tells whether
    // the folder could be opened at all, or failed in the middle, after the names above.
    int error = 0;
    bool opened = false;
};

// The names in folder, as far as the system gives them. Never throws but for lack of memory.
[[nodiscard]] FolderListing ListFolder(const std::filesystem::path& folder);

// FindFileAnyCase(name) from listing, a listing of name's folder.
[[nodiscard]] std::vector<std::filesystem::path> FindFileAnyCase(const std::filesystem::path& name,
                                                                 const FolderListing& listing);

// SweepCopies(name, largest, ours) from listing, a listing of name's folder, where that is the
// real file's folder; where a link leads to another folder, that one is listed. A copy named
// after the listing is a live save's, which the sweep leaves alone anyway; killed since, it is
// the next load's.
[[nodiscard]] SweepResult SweepCopies(const std::filesystem::path& name,
                                      const FolderListing& listing, std::uintmax_t largest,
                                      const CopyTest& ours);

}  // namespace tkx::platform
