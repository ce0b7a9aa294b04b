// Finding a file by its name in any letter case, on Windows, whose names already ignore case.

#include <windows.h>

#include <string_view>
#include <vector>

#include "AsciiCase.h"
#include "FileAccess.h"

namespace platform {
namespace fs = std::filesystem;

std::vector<fs::path> FindFileAnyCase(const fs::path& name) {
    if (!FileExists(name)) return {};
    // The name as the folder spells it: a replace under another spelling would give the file
    // that spelling.
    WIN32_FIND_DATAW data{};
    const HANDLE find = FindFirstFileW(name.c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return {name};
    FindClose(find);
    const std::wstring_view spelling = data.cFileName;
    // A short 8.3 alias can match where the long name does not; that is not the file's name.
    if (!SameIgnoringAsciiCase(spelling, std::wstring_view(name.filename().native()))) {
        return {name};
    }
    return {name.parent_path() / spelling};
}

}  // namespace platform
