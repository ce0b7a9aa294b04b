// Finding a file by its name in any letter case, on Windows. Most folders ignore case, so one
// spelling is found; a case-sensitive folder (set so for Linux tools, or a Linux folder under
// Wine) can hold several, and then no one of them is chosen, as on Linux.

#include <windows.h>

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "AsciiCase.h"
#include "FileAccess.h"
#include "FolderListing.h"
#include "IoError.h"
#include "windows/Text.h"

namespace tkx::platform {
namespace fs = std::filesystem;
namespace {

struct FindCloser {
    void operator()(HANDLE find) const noexcept { FindClose(find); }
};

}  // namespace

FolderListing ListFolder(const fs::path& folder) {
    FolderListing listing{folder, {}, 0, false};
    const std::wstring pattern = ((folder.empty() ? fs::path(L".") : folder) / L"*").wstring();
    WIN32_FIND_DATAW data{};
    // The long names only: a short 8.3 alias is not a spelling of a file's name.
    const HANDLE first = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data,
                                          FindExSearchNameMatch, nullptr, 0);
    if (first == INVALID_HANDLE_VALUE) {
        listing.error = static_cast<int>(GetLastError());
        return listing;
    }
    listing.opened = true;
    const std::unique_ptr<void, FindCloser> find(first);
    do {
        const std::wstring_view name = data.cFileName;
        if (name != L"." && name != L"..") listing.names.emplace_back(name);
    } while (FindNextFileW(find.get(), &data));
    if (const DWORD error = GetLastError(); error != ERROR_NO_MORE_FILES) {
        listing.error = static_cast<int>(error);
    }
    return listing;
}

std::vector<fs::path> FindFileAnyCase(const fs::path& name, const FolderListing& listing) {
    const fs::path& folder = listing.folder;
    const std::wstring wanted = name.filename().wstring();
    const auto error = static_cast<DWORD>(listing.error);
    const auto failure = [&] {
        const std::string shown = folder.empty() ? std::string(".") : Utf8(folder.wstring());
        return IoError(Utf8(name.wstring()), "cannot look for it in the folder \"" + shown + '"',
                       SystemMessage(error), listing.error);
    };
    if (!listing.opened) {
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return {};
        if (FileExists(name)) return {name};
        throw failure();
    }
    std::vector<fs::path> found;
    for (const std::wstring& spelling : listing.names) {
        if (!SameIgnoringAsciiCase(std::wstring_view(spelling), std::wstring_view(wanted))) {
            continue;
        }
        fs::path candidate = folder / spelling;
        if (!FileExists(candidate)) continue;  // a folder, or a dangling link
        if (spelling == wanted) return {candidate};
        found.push_back(std::move(candidate));
    }
    if (listing.error != 0) throw failure();
    std::sort(found.begin(), found.end());
    return found;
}

}  // namespace tkx::platform
