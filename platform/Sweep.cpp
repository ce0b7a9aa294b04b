// What a save cut short leaves beside the file, once for every system: the sweep of the hidden
// copies, the name given back where the replacement takes two renames, and the loads that wait
// for a running save.

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "AsciiCase.h"
#include "FileAccess.h"
#include "FileAccessShared.h"
#include "FolderListing.h"
#include "IoError.h"
#include "Says.h"

namespace tkx::platform {
namespace fs = std::filesystem;
namespace {

std::string Shown(const fs::path& path) {
    const std::u8string text = path.u8string();
    return says::Quoted(std::string(text.begin(), text.end()));
}

using Native = fs::path::value_type;
using NativeView = std::basic_string_view<Native>;

// A copy beside a file, as the folder's one listing found it.
struct Found {
    fs::path path;
    CopyOf<Native> name;
};

// The copies among listed, the names in folder, of a file named base, in any letter case.
std::vector<Found> CopiesAmong(const FolderListing& listed, const fs::path& folder,
                               const fs::path& base) {
    std::vector<Found> found;
    for (const fs::path::string_type& leaf : listed.names) {
        auto name = ParseCopyName(NativeView(leaf));
        if (name && SameIgnoringAsciiCase(NativeView(name->base), NativeView(base.native()))) {
            found.push_back({folder / leaf, std::move(*name)});
        }
    }
    std::sort(found.begin(), found.end(),
              [](const Found& a, const Found& b) { return a.path < b.path; });
    return found;
}

std::vector<Found> CopiesIn(const fs::path& folder, const fs::path& base) {
    return CopiesAmong(ListFolder(folder), folder, base);
}

// Whether listing, of name's folder, is of folder, the real file's: always, unless name is a link.
bool Lists(const FolderListing& listing, const fs::path& name, const fs::path& folder) {
    std::error_code ec;
    if (listing.folder == name.parent_path() && !fs::is_symlink(fs::symlink_status(name, ec))) {
        return !ec;
    }
    const fs::path listed = fs::canonical(listing.folder.empty() ? "." : listing.folder, ec);
    return !ec && listed == folder;
}

bool RegularFile(const fs::path& path) {
    std::error_code ec;
    return fs::symlink_status(path, ec).type() == fs::file_type::regular;
}

// A dead copy's contents, if it is a regular file of at most largest bytes.
std::optional<std::string> SmallEnough(const fs::path& path, std::uintmax_t largest) {
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(path, ec);
    if (ec || size > largest) return std::nullopt;
    try {
        return ReadFileBytes(path);
    } catch (const IoError&) {
        return std::nullopt;
    }
}

bool Missing(const fs::path& name) {
    std::error_code ec;
    return fs::symlink_status(name, ec).type() == fs::file_type::not_found;
}

std::unique_ptr<FolderTurn> TurnBeside(const fs::path& name) {
    std::error_code ec;
    const fs::path folder = fs::absolute(name, ec).parent_path();
    return ec ? nullptr : TakeFolderTurn(folder, true);
}

}  // namespace

bool MissingBetweenSaves(const fs::path& name) {
    if (!Missing(name)) return false;
    const std::unique_ptr<FolderTurn> turn = TurnBeside(name);
    return Missing(name);
}

// Not found by the first read (the name may be back by now), the second says it, if it lasts.
std::string ReadFileBytesBetweenSaves(const fs::path& name) {
    try {
        return ReadFileBytes(name);
    } catch (const IoError& e) {
        if (!IsNotFound(e.Code()) && !Missing(name)) throw;
    }
    const std::unique_ptr<FolderTurn> turn = TurnBeside(name);
    return ReadFileBytes(name);
}

namespace {}  // namespace

SweepResult SweepCopies(const fs::path& name, const FolderListing& listing, std::uintmax_t largest,
                        const CopyTest& ours) {
    std::error_code ec;
    const fs::path real = fs::canonical(name, ec);
    // Empty with no error, where the file went between canonical's looks (a running save's two
    // renames): no folder's turn could be taken by it, and the copies wait for a later load.
    if (ec || real.empty()) return {};
    const fs::path folder = real.parent_path();
    // A save that runs now may be moving its files: its own copies wait for a later load.
    const std::unique_ptr<FolderTurn> turn = TakeFolderTurn(folder, false);
    if (!turn) return {};
    const std::vector<Found> copies = Lists(listing, name, folder)
                                          ? CopiesAmong(listing, folder, real.filename())
                                          : CopiesIn(folder, real.filename());
    SweepResult result;
    for (const Found& copy : copies) {
        const CopyProbe probe = ProbeCopy(copy.path);
        if (probe.state == CopyState::Live || probe.state == CopyState::Gone) continue;
        if (!probe.reason.empty() || !RegularFile(copy.path)) {
            result.leftAlone.push_back(Shown(copy.path));
            continue;
        }
        const std::optional<std::string> bytes = SmallEnough(copy.path, largest);
        // Taken away meanwhile: by the save that made it, or another load.
        std::error_code gone;
        if (!bytes && !fs::exists(fs::symlink_status(copy.path, gone))) continue;
        if (!bytes || !ours(*bytes)) {
            result.leftAlone.push_back(Shown(copy.path));
        } else if (const std::optional<std::string> failed = RemoveCopy(copy.path)) {
            result.notRemoved.push_back(Shown(copy.path) + " (" + *failed + ")");
        }
    }
    return result;
}

bool RestoreCutReplacement(const fs::path& name, const PairTest& whole) {
    if (!ReplacementLeavesNameEmpty()) return false;
    // The file a link of that name leads to, whose copies are beside it; never a link among
    // them.
    std::error_code ec;
    const fs::path given = fs::absolute(name, ec);
    if (ec) return false;
    fs::path real = given;
    for (int hops = 0; hops < 40 && fs::is_symlink(fs::symlink_status(real, ec)); ++hops) {
        const fs::path target = fs::read_symlink(real, ec);
        if (ec) return false;
        real = (real.parent_path() / target).lexically_normal();
    }
    // A save that runs now leaves the name empty between its two renames, and fills it.
    const std::unique_ptr<FolderTurn> turn = TakeFolderTurn(real.parent_path(), true);
    if (!turn) return false;
    // A missing file is what the status says, with the system's "not found" beside it.
    if (fs::symlink_status(real, ec).type() != fs::file_type::not_found) return false;

    // The new and the old copy of one save, both dead: the only pair there.
    const std::vector<Found> copies = CopiesIn(real.parent_path(), real.filename());
    const Found* fresh = nullptr;
    const Found* old = nullptr;
    int pairs = 0;
    for (const Found& a : copies) {
        for (const Found& b : copies) {
            if (a.name.role == CopyRole::New && b.name.role == CopyRole::Old &&
                a.name.id == b.name.id) {
                ++pairs;
                fresh = &a;
                old = &b;
            }
        }
    }
    if (pairs != 1 || !RegularFile(fresh->path) || !RegularFile(old->path) ||
        ProbeCopy(fresh->path).state != CopyState::Dead ||
        ProbeCopy(old->path).state != CopyState::Dead) {
        return false;
    }
    const std::optional<std::string> newBytes = SmallEnough(fresh->path, MaxFileBytes);
    const std::optional<std::string> oldBytes = SmallEnough(old->path, MaxFileBytes);
    if (!newBytes || !oldBytes || !whole(*newBytes, *oldBytes)) return false;
    // Reached through a link, the name is the one the link leads to; else as the copy spells it.
    const bool throughLink = real != given;
    const fs::path restored = throughLink ? real : real.parent_path() / fs::path(fresh->name.base);
    return !RenameWithoutReplacing(fresh->path, restored);
}

}  // namespace tkx::platform
