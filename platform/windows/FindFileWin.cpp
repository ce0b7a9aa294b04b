// Finding a file by its name in any letter case, on Windows. Most folders ignore case, so one
// spelling is found; a case-sensitive folder (set so for Linux tools, or a Linux folder under
// Wine) can hold several, and then no one of them is chosen, as on Linux.

#include <windows.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "AsciiCase.h"
#include "FileAccess.h"
#include "IoError.h"
#include "windows/Text.h"

namespace tkx::platform {
namespace fs = std::filesystem;
namespace {

struct FindCloser {
    void operator()(HANDLE find) const noexcept { FindClose(find); }
};

}  // namespace

std::vector<fs::path> FindFileAnyCase(const fs::path& name) {
    const fs::path folder = name.parent_path();
    const std::wstring wanted = name.filename().wstring();
    const std::wstring pattern = ((folder.empty() ? fs::path(L".") : folder) / L"*").wstring();
    WIN32_FIND_DATAW data{};
    const HANDLE first = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data,
                                          FindExSearchNameMatch, nullptr, 0);
    if (first == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return {};
        if (FileExists(name)) return {name};
        const std::string shown = folder.empty() ? std::string(".") : Utf8(folder.wstring());
        throw IoError(Utf8(name.wstring()), "cannot look for it in the folder \"" + shown + '"',
                      SystemMessage(error), static_cast<int>(error));
    }
    const std::unique_ptr<void, FindCloser> find(first);
    std::vector<fs::path> found;
    do {
        // The long name only: a short 8.3 alias is not a spelling of the file's name.
        const std::wstring_view spelling = data.cFileName;
        if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ||
            !SameIgnoringAsciiCase(spelling, std::wstring_view(wanted))) {
            continue;
        }
        fs::path candidate = folder / spelling;
        if (!FileExists(candidate)) continue;  // a dangling link
        if (spelling == wanted) return {candidate};
        found.push_back(std::move(candidate));
    } while (FindNextFileW(find.get(), &data));
    std::sort(found.begin(), found.end());
    return found;
}

}  // namespace tkx::platform
