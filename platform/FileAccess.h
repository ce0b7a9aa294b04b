#pragma once
// Raw file access for the configuration record. Bytes go in and out exactly as they are:
// no encoding, no line-end translation, no end-of-file character.
//
// Every function here leaves no file open when it returns or throws, and throws IoError
// naming the file, the step and the system's reason.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tkx::platform {

// The largest file TKX loads or saves. The game's file is 836 bytes; the limit keeps memory and
// time small whatever lies in the folder under that name.
inline constexpr std::uintmax_t MaxFileBytes = 1024 * 1024;

// True when an entry of that name exists (links followed) and is not a folder. When the system
// cannot tell (no permission to look, a link loop), it says true, so that the open that follows
// reports the real reason instead of "not found".
[[nodiscard]] bool FileExists(const std::filesystem::path& name) noexcept;

// The spellings under which name's folder holds name, with letter case ignored for ASCII
// letters only, as the game's own platform compares names. Only entries FileExists takes for a
// file count: a folder or a dangling link of any spelling does not. An entry spelt exactly as
// name is the one answer when it counts; otherwise every spelling found, sorted, each with
// name's folder before it. Empty when there is none, or when the folder itself is missing.
//
// Where the folder cannot be listed, name alone is the answer when FileExists takes it for a
// file; otherwise that failure is thrown. On Windows, where names already ignore case, the
// answer is name as the folder spells it.
[[nodiscard]] std::vector<std::filesystem::path> FindFileAnyCase(const std::filesystem::path& name);

// The whole contents of a regular file of at most MaxFileBytes.
[[nodiscard]] std::string ReadFileBytes(const std::filesystem::path& name);

// Called by ReplaceFileBytes with the file's contents as they are at the last moment before the
// new contents become visible; it throws to have nothing written.
using ContentsCheck = std::function<void(std::string_view current)>;

// Replaces the contents of an existing file with bytes, all or nothing where the file system
// allows: on any failure, and on a kill of the program at any moment, the file is exactly what
// it was or wholly the new contents. Returns a warning for a failure after the file was already
// replaced (its folder could not be flushed to disk, say), or an empty string.
//
// The file is opened by its name, so the system's rules for following links apply; a link stays
// a link. A file the user may not write is refused, as opening it for writing would be. The new
// contents go to a new file in the real file's folder, which gets what the old file carries
// (owner, group, rights, attributes); it is flushed to disk, checked against the old file (the
// name, links followed, still leads to it, and its contents pass check), and put in its place;
// what the name gave up is checked, and another program's file that came in meanwhile is put
// back. Where the new file could not carry all of that, or the folder refuses it, the file is
// rewritten in place instead, after the same checks: never emptied first, cut only where it
// was longer, and reported as not saved if the name no longer leads to it once written.
//
// The new file has no name until the last moment where the system allows (Linux), or is marked
// for deletion by the system until then (Windows). A kill in the few moments while a hidden
// copy (".name.XXXXXX") is named beside the file leaves it there until SweepCopies, which the
// next load runs, removes it. Windows has no exchange of two names: a kill between the two
// renames of the replacement leaves the name empty, the old file and the new one beside it as
// hidden copies, both whole.
[[nodiscard]] std::string ReplaceFileBytes(const std::filesystem::path& name,
                                           std::string_view bytes, const ContentsCheck& check = {});

// The entries of folder named as the hidden copies of a file named base, sorted.
[[nodiscard]] std::vector<std::filesystem::path> HiddenCopies(const std::filesystem::path& folder,
                                                              const std::filesystem::path& base);

// Whether a hidden copy's contents are the program's own: nothing in them is lost if it goes.
using CopyTest = std::function<bool(std::string_view copy)>;

// The hidden copies a save cut short can leave beside name, in the real file's folder (links
// followed): regular files named "." + the real file's name + "." + six letters or digits. Those
// that ours takes for the program's own are removed; the others are left alone and returned,
// quoted, for the caller to report, as are copies that cannot be read or removed. Never throws.
[[nodiscard]] std::vector<std::string> SweepCopies(const std::filesystem::path& name,
                                                   const CopyTest& ours);

}  // namespace tkx::platform
