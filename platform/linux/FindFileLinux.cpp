// Finding a file by its name in any letter case on Linux, where most folders keep case apart and
// some (exFAT, FAT, casefolded ext4) do not.

#include <dirent.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "AsciiCase.h"
#include "FileAccess.h"
#include "FolderListing.h"
#include "IoError.h"

namespace tkx::platform {
namespace fs = std::filesystem;
namespace {

// Reads a folder's names once into a listing, then matches a wanted name against it. ListFolder
// never throws for a folder it cannot read: it stores the errno beside whatever names it got.
// FindFileAnyCase decides what that error means, and asks the file system only whether candidates
// exist.
struct CloseDir {
    void operator()(DIR* dir) const noexcept { ::closedir(dir); }
};
using UniqueDir = std::unique_ptr<DIR, CloseDir>;

// An empty path, as a bare file name's parent gives, means the current folder; opendir("") would
// fail with ENOENT.
std::string Shown(const fs::path& folder) {
    return folder.empty() ? std::string(".") : folder.string();
}

}  // namespace

FolderListing ListFolder(const fs::path& folder) {
    FolderListing listing{folder, {}, 0, false};
    UniqueDir dir(::opendir(Shown(folder).c_str()));
    if (!dir) {
        listing.error = errno;
        return listing;
    }
    listing.opened = true;
    for (;;) {
        // readdir returns null both at the end and on failure; only an errno cleared beforehand
        // tells them apart.
        errno = 0;
        const dirent* entry = ::readdir(dir.get());
        if (entry == nullptr) {
            listing.error = errno;
            return listing;
        }
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
            listing.names.emplace_back(entry->d_name);
        }
    }
}

std::vector<fs::path> FindFileAnyCase(const fs::path& name, const FolderListing& listing) {
    const fs::path& folder = listing.folder;
    const std::string wanted = name.filename().string();
    const auto failure = [&] {
        return IoError::FromErrno(name.string(),
                                  "cannot look for it in the folder \"" + Shown(folder) + '"',
                                  listing.error);
    };
    if (!listing.opened) {
        if (listing.error == ENOENT || listing.error == ENOTDIR) return {};
        // A folder may allow lookups but not listing, so the exact name can still be tried.
        if (FileExists(name)) return {name};
        throw failure();
    }

    std::vector<fs::path> found;
    for (const std::string& spelling : listing.names) {
        if (!SameIgnoringAsciiCase(std::string_view(spelling), std::string_view(wanted))) continue;
        fs::path candidate = folder / spelling;
        if (!FileExists(candidate)) continue;
        // An exact spelling wins alone: with a.txt and A.TXT present, "a.txt" gives one result,
        // "A.txt" both.
        if (spelling == wanted) return {candidate};
        found.push_back(std::move(candidate));
    }
    // Checked after the loop, so an exact match survives a partial listing, but inexact ones do
    // not.
    if (listing.error != 0) throw failure();
    std::sort(found.begin(), found.end());
    return found;
}

}  // namespace tkx::platform
