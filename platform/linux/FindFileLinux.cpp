// Finding a file by its name in any letter case on Linux, where most folders keep case apart and
// some (exFAT, FAT, casefolded ext4) do not.

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "AsciiCase.h"
#include "FileAccess.h"
#include "IoError.h"

namespace tkx::platform {
namespace fs = std::filesystem;
namespace {

struct CloseDir {
    void operator()(DIR* dir) const noexcept { ::closedir(dir); }
};
using UniqueDir = std::unique_ptr<DIR, CloseDir>;

}  // namespace

std::vector<fs::path> FindFileAnyCase(const fs::path& name) {
    const fs::path folder = name.parent_path();
    const std::string wanted = name.filename().string();
    const std::string shown = folder.empty() ? std::string(".") : folder.string();
    const std::string step = "cannot look for it in the folder \"" + shown + '"';

    // The exact name alone does not settle it: on a folder that ignores case (exFAT, FAT, NTFS,
    // casefolded ext4) it also opens MW2PRM.CFG, and a save under it would rename the file. Where
    // the name in the other case is not there, though, the folder keeps case apart and the exact
    // entry is the file: two look-ups instead of reading the whole folder.
    struct stat st {};
    if (::stat(name.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
        std::string swapped = wanted;
        for (char& c : swapped) c = AsciiLower(c) == c ? AsciiUpper(c) : AsciiLower(c);
        if (::stat((folder / swapped).c_str(), &st) != 0 && errno == ENOENT) return {name};
    }

    UniqueDir dir(::opendir(shown.c_str()));
    if (!dir) {
        const int err = errno;
        if (err == ENOENT || err == ENOTDIR) return {};
        if (FileExists(name)) return {name};
        throw IoError::FromErrno(name.string(), step, err);
    }

    std::vector<fs::path> found;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(dir.get());
        if (entry == nullptr) {
            if (errno != 0) throw IoError::FromErrno(name.string(), step, errno);
            break;
        }
        const std::string_view spelling = entry->d_name;
        if (!SameIgnoringAsciiCase(spelling, std::string_view(wanted))) continue;
        fs::path candidate = folder / spelling;
        if (!FileExists(candidate)) continue;
        if (spelling == wanted) return {candidate};
        found.push_back(std::move(candidate));
    }
    std::sort(found.begin(), found.end());
    return found;
}

}  // namespace tkx::platform
