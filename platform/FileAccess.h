#pragma once
// Raw file access for the configuration record. Bytes go in and out exactly as they are:
// no encoding, no line-end translation, no end-of-file character.
//
// Every function here leaves no file open when it returns or throws, and throws IoError
// naming the file, the step and the system's reason.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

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

// The whole contents of a regular file.
[[nodiscard]] std::string ReadFileBytes(const std::filesystem::path& name);

// Replaces the contents of an existing file with bytes, all or nothing: on any failure the file
// is exactly what it was and no temporary file is left behind.
//
// A symbolic link is followed to its real file and stays a link. A file the user may not write
// is refused, as opening it for writing would be. The new contents go to a temporary file in the
// real file's folder, with the old file's permission bits (and owner and group where the system
// allows), are flushed to disk and then renamed over the old file; the folder is flushed last.
// Where the folder admits no new file but the file itself is writable, the file is rewritten in
// place instead, never emptied first.
void ReplaceFileBytes(const std::filesystem::path& name, std::string_view bytes);

}  // namespace platform
