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
// what the name gave up is checked, and another program's file that came in meanwhile, or its
// write into the file after the look, is put back. Where the new file could not carry all of that,
// or the folder refuses it, the file is rewritten in place instead, after the same checks: only the
// bytes that differ from the file as the last look found it are written, it is never emptied first,
// cut only where it was longer, and a warning says so if the name no longer leads to it once
// written.
//
// The new file has no name until the last moment where the system allows (Linux), or is marked
// for deletion by the system until then (Windows). A kill in the few moments while a hidden
// copy (".name.tkx-new-XXXXXXXX") is named beside the file leaves it there until SweepCopies,
// which the next load runs, removes it. Windows has no exchange of two names: a kill between the
// two renames of the replacement leaves the name empty, the old file and the new one beside it
// as hidden copies of that one save, both whole, until RestoreCutReplacement gives the new one
// the name.
[[nodiscard]] std::string ReplaceFileBytes(const std::filesystem::path& name,
                                           std::string_view bytes, const ContentsCheck& check = {});

// Whether no entry of that name is there, looked at between two saves of TKX in its folder
// (after waiting up to about ten seconds for a running one): on Windows a save's replacement
// leaves the name empty for a moment.
[[nodiscard]] bool MissingBetweenSaves(const std::filesystem::path& name);

// ReadFileBytes, read again between two saves where the first read found no file: found a
// moment before, it may have been in the middle of another TKX's replacement.
[[nodiscard]] std::string ReadFileBytesBetweenSaves(const std::filesystem::path& name);

// Whether a hidden copy's contents are the program's own: nothing in them is lost if it goes.
using CopyTest = std::function<bool(std::string_view copy)>;

// What a sweep left beside the file, each quoted, for the caller to report.
struct SweepResult {
    // Named like a copy, but a link or a folder, holding what the file does not, or of a state
    // that cannot be told.
    std::vector<std::string> leftAlone;
    // The program's own dead copies that could not be removed, each with the system's reason.
    std::vector<std::string> notRemoved;
};

// Whether the two copies of one save hold its new and its old record, whole.
using PairTest = std::function<bool(std::string_view newCopy, std::string_view oldCopy)>;

// Where the system's replacement takes two renames (Windows), a kill between them leaves no file
// under the name, and the new file and the old one of that one save beside it. When name (or the
// file a link of that name leads to) is missing and exactly one such pair is there, both dead,
// both regular files, and whole says they are, the new one takes the name back, as the copy
// spells it, never over a file that came meanwhile. Anything else is left as it is. Returns
// whether the name was given back. Never throws; does nothing where the replacement is one step.
[[nodiscard]] bool RestoreCutReplacement(const std::filesystem::path& name, const PairTest& whole);

}  // namespace tkx::platform
