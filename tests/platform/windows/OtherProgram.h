#pragma once
// What another program does to the file while TKX saves it, through the Windows API (each
// returns the error its call got, or 0); the save's words; and what the tests look at after.

#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "Support.h"

namespace test::win {

// A byte of the tail, as another program changes it.
inline constexpr std::size_t TouchedAt = 100;

[[nodiscard]] inline std::string Touch(std::string bytes) {
    bytes[TouchedAt] = static_cast<char>(~bytes[TouchedAt]);
    return bytes;
}

// The byte at TouchedAt changed in place, sharing the file as the save does.
inline DWORD WriteInPlace(const std::filesystem::path& dir, const std::string&) {
    const std::string touched = Touch(ReadBytes(dir / "mw2prm.cfg"));
    const HANDLE file =
        CreateFileW((dir / "mw2prm.cfg").c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return GetLastError();
    DWORD written = 0;
    OVERLAPPED at{};
    at.Offset = TouchedAt;
    const BOOL ok = WriteFile(file, &touched[TouchedAt], 1, &written, &at);
    const DWORD error = ok ? 0 : GetLastError();
    CloseHandle(file);
    return error;
}

// An editor's save: its new file moved over the name.
inline DWORD MoveOver(const std::filesystem::path& dir, const std::string& other) {
    WriteBytes(dir / "editor.tmp", other);
    if (MoveFileExW((dir / "editor.tmp").c_str(), (dir / "mw2prm.cfg").c_str(),
                    MOVEFILE_REPLACE_EXISTING)) {
        return 0;
    }
    const DWORD error = GetLastError();
    std::filesystem::remove(dir / "editor.tmp");
    return error;
}

// An editor's save as Windows' own editors make it: the old file kept under a name of its own.
inline DWORD ReplaceWithBackup(const std::filesystem::path& dir, const std::string& other) {
    WriteBytes(dir / "editor.tmp", other);
    return ReplaceFileW((dir / "mw2prm.cfg").c_str(), (dir / "editor.tmp").c_str(),
                        (dir / "editor.bak").c_str(), 0, nullptr, nullptr)
               ? 0
               : GetLastError();
}

inline DWORD Remove(const std::filesystem::path& dir, const std::string&) {
    return DeleteFileW((dir / "mw2prm.cfg").c_str()) ? 0 : GetLastError();
}

// The save's words, as on every system.
inline constexpr const char* Changed = "another program changed the file since it was loaded";
inline constexpr const char* Replaced = "another program replaced the file while saving";
inline constexpr const char* ReplacedAndKept =
    "another program replaced the file while saving; its file was kept";
inline constexpr const char* ChangedAndKept =
    "another program changed the file while saving; its change was kept";
inline constexpr const char* Removed = "the file was removed while saving";
// After another program's act, where the caller stays to save again (a window).
inline constexpr const char* LoadedAgain =
    "; it has been loaded again, so that saving now keeps that change";

// A file's identity on its volume; all zero when it cannot be told.
struct FileId {
    DWORD volume = 0;
    DWORD high = 0;
    DWORD low = 0;
    bool operator==(const FileId&) const = default;
};

inline void PrintTo(const FileId& id, std::ostream* out) {
    *out << id.volume << ':' << id.high << ':' << id.low;
}

[[nodiscard]] inline FileId IdOf(HANDLE handle) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(handle, &info)) return {};
    return {info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
}

[[nodiscard]] inline FileId IdOf(const std::filesystem::path& file) {
    const HANDLE handle = CreateFileW(file.c_str(), FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return {};
    const FileId id = IdOf(handle);
    CloseHandle(handle);
    return id;
}

// The names in dir of the save's hidden copies: ".mw2prm.cfg.tkx-", "new" or "old", "-" and
// eight letters or digits.
[[nodiscard]] inline std::vector<std::string> Copies(const std::filesystem::path& dir) {
    std::vector<std::string> copies;
    WIN32_FIND_DATAW found{};
    const HANDLE find =
        FindFirstFileExW((dir / L".mw2prm.cfg.tkx-???"
                                L"-????????")
                             .c_str(),
                         FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
    if (find == INVALID_HANDLE_VALUE) return copies;
    do {
        copies.push_back(std::filesystem::path(found.cFileName).string());
    } while (FindNextFileW(find, &found));
    FindClose(find);
    return copies;
}

// A message of the save, with "{folder}" standing for dir as the save names it: quoted, as the
// system spells it.
[[nodiscard]] inline std::string Said(std::string pattern, const std::filesystem::path& dir) {
    const std::size_t at = pattern.find("{folder}");
    if (at == std::string::npos) return pattern;
    std::wstring path = std::filesystem::canonical(dir).wstring();
    if (path.rfind(L"\\\\?\\", 0) == 0) path.erase(0, 4);
    const std::u8string shown = std::filesystem::path(path).u8string();
    return pattern.replace(at, 8, '"' + std::string(shown.begin(), shown.end()) + '"');
}

// What a file holds in the end: the record as loaded, that with the other program's byte, the
// other program's own record, or the save's ('Mech 14).
enum Holds { Original, Touched, Other, Saved };

// Every entry of a folder, and what it holds.
using Folder = std::vector<std::pair<std::string, Holds>>;

// Empty when dir holds just what expected says; otherwise the first thing that differs.
[[nodiscard]] inline std::string FolderDifference(const std::filesystem::path& dir,
                                                  const Folder& expected,
                                                  const std::string& original,
                                                  const std::string& other) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    std::vector<std::string> wanted;
    for (const auto& [name, holds] : expected) wanted.push_back(name);
    if (names != wanted) {
        std::string listed = "the folder holds";
        for (const std::string& name : names) listed += ' ' + name;
        return listed;
    }
    for (const auto& [name, holds] : expected) {
        const std::string bytes = holds == Original  ? original
                                  : holds == Touched ? Touch(original)
                                  : holds == Other   ? other
                                                     : Patched(original, "tbr00usr");
        if (const std::string d = Difference(ReadBytes(dir / name), bytes); !d.empty()) {
            return name + ": " + d;
        }
    }
    return "";
}

}  // namespace test::win
