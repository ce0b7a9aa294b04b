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

// The spellings under which name's folder holds name, as listing (of that folder) gives them,
// with letter case ignored for ASCII letters only, as the game's own platform compares names.
// Only entries FileExists takes for a file count: a folder or a dangling link of any spelling
// does not. An entry spelt exactly as name is the one answer when it counts; otherwise every
// spelling found, sorted, each with name's folder before it. Empty when there is none, or when
// the folder itself is missing.
//
// Where the folder could not be listed, name alone is the answer when FileExists takes it for a
// file; otherwise that failure is thrown. On Windows, where names already ignore case, the
// answer is name as the folder spells it.
[[nodiscard]] std::vector<std::filesystem::path> FindFileAnyCase(const std::filesystem::path& name,
                                                                 const FolderListing& listing);

// The hidden copies a save cut short left beside name, in the real file's folder (links
// followed), of the file under any spelling of its name. A copy that a running save still holds
// is left alone without a word. A dead one that is a regular file of at most largest bytes
// (compared before anything is read) and that ours takes for the program's own is removed (one
// that another program removed first is no failure); any other is left alone and returned, as
// are copies that could not be removed. Never throws.
//
// listing, of name's folder, serves where that is the real file's folder; where a link leads to
// another folder, that one is listed. A copy named after the listing is a live save's, which
// the sweep leaves alone anyway; killed since, it is the next load's.
[[nodiscard]] SweepResult SweepCopies(const std::filesystem::path& name,
                                      const FolderListing& listing, std::uintmax_t largest,
                                      const CopyTest& ours);

}  // namespace tkx::platform
