#pragma once
// What every system's file layer says and names alike: the refusal of a file too large to read,
// and the names and the state of the hidden copies a save makes beside the file.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>

#include "FileAccess.h"
#include "IoError.h"

namespace tkx::platform {

[[nodiscard]] inline IoError TooLarge(const std::string& file, std::uintmax_t size) {
    return IoError(file, "cannot read",
                   "the file is " + std::to_string(size) +
                       " bytes long; TKX reads files of up to " + std::to_string(MaxFileBytes) +
                       " bytes");
}

// The hidden copies a save makes beside the file it saves: "." + the file's name + ".tkx-" +
// role + "-" + an id of eight letters or digits, portable in a name on every file system the
// game's folder may be on, and no word a person would give a backup. The new file is "new";
// where the system's replacement moves the old file aside under a name of its own (Windows),
// that name is "old" with the new file's id, so that the two of one save are known together.
enum class CopyRole { New, Old };

inline constexpr std::size_t CopyIdLength = 8;
inline constexpr std::string_view CopyIdLetters =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
inline constexpr std::string_view CopyMark = ".tkx-";

[[nodiscard]] inline std::string CopyId() {
    thread_local std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<std::size_t> letter(0, CopyIdLetters.size() - 1);
    std::string id(CopyIdLength, ' ');
    for (char& c : id) c = CopyIdLetters[letter(random)];
    return id;
}

[[nodiscard]] constexpr std::string_view RoleWord(CopyRole role) noexcept {
    return role == CopyRole::New ? "new" : "old";
}

// The copy's name beside a file named base, in any system's characters.
template <typename Char>
[[nodiscard]] std::basic_string<Char> CopyName(std::basic_string_view<Char> base, CopyRole role,
                                               std::string_view id) {
    std::basic_string<Char> name(1, Char('.'));
    name += base;
    for (const char c : CopyMark) name += Char(c);
    for (const char c : RoleWord(role)) name += Char(c);
    name += Char('-');
    for (const char c : id) name += Char(c);
    return name;
}

// A copy's name taken apart: the name of the file it was made beside, as spelt there.
template <typename Char>
struct CopyOf {
    std::basic_string<Char> base;
    CopyRole role = CopyRole::New;
    std::string id;
};

template <typename Char>
[[nodiscard]] std::optional<CopyOf<Char>> ParseCopyName(std::basic_string_view<Char> name) {
    // ".", a base of at least one character, ".tkx-", "new" or "old", "-", the id.
    constexpr std::size_t Tail = CopyMark.size() + 3 + 1 + CopyIdLength;
    if (name.size() < 1 + 1 + Tail || name[0] != Char('.')) return std::nullopt;
    const std::basic_string_view<Char> tail = name.substr(name.size() - Tail);
    const auto matches = [&](std::size_t at, std::string_view text) {
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (tail[at + i] != Char(text[i])) return false;
        }
        return true;
    };
    if (!matches(0, CopyMark) || tail[CopyMark.size() + 3] != Char('-')) return std::nullopt;
    CopyOf<Char> copy;
    if (matches(CopyMark.size(), RoleWord(CopyRole::New))) {
        copy.role = CopyRole::New;
    } else if (matches(CopyMark.size(), RoleWord(CopyRole::Old))) {
        copy.role = CopyRole::Old;
    } else {
        return std::nullopt;
    }
    for (const Char c : tail.substr(Tail - CopyIdLength)) {
        if (c > Char(0x7f) || CopyIdLetters.find(static_cast<char>(c)) == std::string_view::npos) {
            return std::nullopt;
        }
        copy.id += static_cast<char>(c);
    }
    copy.base = name.substr(1, name.size() - 1 - Tail);
    return copy;
}

// Whether a save that is still running holds a copy: the system lets go of what the save holds
// when its process ends, however it ends (a lock on Linux, an open handle on Windows).
enum class CopyState { Live, Dead, Gone };

// A copy's state, or the system's reason why it cannot be told. A dead copy stays dead: no save
// takes a name that is there already.
struct CopyProbe {
    CopyState state = CopyState::Gone;
    std::string reason;  // when the state cannot be told
};

[[nodiscard]] CopyProbe ProbeCopy(const std::filesystem::path& copy);

// Held while a load sweeps a folder or gives a name back, so that no save runs there meanwhile:
// a save's replacement puts a file it does not hold (another save's, just replaced) under its
// hidden name for a moment, and on Windows leaves the name empty for a moment. Taken at once,
// or after the saves that run now, waiting up to about ten seconds; none where that did not
// come.
class FolderTurn {
  public:
    FolderTurn() = default;
    FolderTurn(const FolderTurn&) = delete;
    FolderTurn& operator=(const FolderTurn&) = delete;
    virtual ~FolderTurn() = default;
};
[[nodiscard]] std::unique_ptr<FolderTurn> TakeFolderTurn(const std::filesystem::path& folder,
                                                         bool wait);

// Each system's calls for the sweep and the restore: a removal, which a name already gone does
// not fail; a rename that never takes the place of a file; and whether the system's replacement
// can leave the name empty. The reason of a failure, or none.
[[nodiscard]] std::optional<std::string> RemoveCopy(const std::filesystem::path& copy);
[[nodiscard]] std::optional<std::string> RenameWithoutReplacing(const std::filesystem::path& from,
                                                                const std::filesystem::path& to);
[[nodiscard]] bool ReplacementLeavesNameEmpty() noexcept;
// Whether a failure's code (errno, GetLastError()) says that no such file is there.
[[nodiscard]] bool IsNotFound(int code) noexcept;

}  // namespace tkx::platform
