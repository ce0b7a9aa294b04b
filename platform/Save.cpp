// The save's plan, once for every system, over the steps each system takes (SaveSteps.h); the
// words it uses; and the sweep of the hidden copies a save cut short can leave.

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
#include "IoError.h"
#include "SaveSteps.h"

namespace tkx::platform {
namespace fs = std::filesystem;
namespace {

Step ReplaceWithNewFile(SaveSteps& save, std::string_view bytes, const ContentsCheck& check);
void RewriteInPlace(SaveSteps& save, std::string_view bytes, const ContentsCheck& check);

}  // namespace

std::string ReplaceFileBytes(const fs::path& name, std::string_view bytes,
                             const ContentsCheck& check) {
    const std::unique_ptr<SaveSteps> save = OpenForSave(name);
    // Refused on the new file's way, nothing was changed: the folder, or the new file, could not
    // take what the old one carries. The file itself can.
    if (save->Choose() == Way::InPlace ||
        ReplaceWithNewFile(*save, bytes, check) == Step::Refused) {
        RewriteInPlace(*save, bytes, check);
    }
    save->Finish();
    return save->Warnings();
}

void SaveSteps::Warn(std::string warning) {
    warnings_.push_back(std::move(warning));
}

std::string SaveSteps::Warnings() const {
    std::string all;
    for (const std::string& warning : warnings_) {
        if (!all.empty()) all += '\n';
        all += warning;
    }
    return all;
}

namespace {

std::string Look(SaveSteps& save, const ContentsCheck& check) {
    std::string current = save.LookAtTheLastMoment();
    if (check) check(current);
    return current;
}

// The new contents in a new file beside the old one, put in its place in one step.
Step ReplaceWithNewFile(SaveSteps& save, std::string_view bytes, const ContentsCheck& check) {
    if (save.CreateNewFile() == Step::Refused) return Step::Refused;
    // The contents first: a write takes set-id bits and capabilities away, so they come after.
    save.WriteNewFile(bytes);
    if (save.CarryOver() == Step::Refused) return Step::Refused;
    save.FlushNewFile();
    if (save.NameNewFile() == Step::Refused) return Step::Refused;
    // Nothing is waited for between the look and the replacement.
    (void)Look(save, check);
    return save.PutInPlace();
}

// Where bytes differ from what the file holds: from the first differing byte to the last; all
// of bytes where the lengths differ.
struct Span {
    std::size_t at = 0;
    std::string_view bytes;
};

Span Differing(std::string_view current, std::string_view bytes) {
    if (current.size() != bytes.size()) return {0, bytes};
    std::size_t first = 0;
    while (first < bytes.size() && bytes[first] == current[first]) ++first;
    std::size_t end = bytes.size();
    while (end > first && bytes[end - 1] == current[end - 1]) --end;
    return {first, bytes.substr(first, end - first)};
}

// Only what differs from the file as the look found it is written: what a reader saw wrongly
// (a drive's bad read) is never written back. Never emptied first; a crash in the middle
// leaves a mix of old and new in those few bytes.
void RewriteInPlace(SaveSteps& save, std::string_view bytes, const ContentsCheck& check) {
    save.OpenForRewrite();
    const std::string current = Look(save, check);
    const Span changed = Differing(current, bytes);
    save.Rewrite(changed.bytes, changed.at, bytes.size());
    if (!save.StillNamed()) save.Warn(says::WrittenButMoved(save.File()));
}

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

// The copies in folder of a file named base, in any letter case.
std::vector<Found> CopiesIn(const fs::path& folder, const fs::path& base) {
    std::vector<Found> found;
    std::error_code ec;
    fs::directory_iterator entries(folder.empty() ? fs::path(".") : folder, ec);
    for (; !ec && entries != fs::directory_iterator(); entries.increment(ec)) {
        const fs::path& path = entries->path();
        const fs::path::string_type leaf = path.filename().native();
        auto name = ParseCopyName(NativeView(leaf));
        if (name && SameIgnoringAsciiCase(NativeView(name->base), NativeView(base.native()))) {
            found.push_back({path, std::move(*name)});
        }
    }
    std::sort(found.begin(), found.end(),
              [](const Found& a, const Found& b) { return a.path < b.path; });
    return found;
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

}  // namespace

namespace {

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

SweepResult SweepCopies(const fs::path& name, std::uintmax_t largest, const CopyTest& ours) {
    std::error_code ec;
    const fs::path real = fs::canonical(name, ec);
    if (ec) return {};
    // A save that runs now may be moving its files: its own copies wait for a later load.
    const std::unique_ptr<FolderTurn> turn = TakeFolderTurn(real.parent_path(), false);
    if (!turn) return {};
    SweepResult result;
    for (const Found& copy : CopiesIn(real.parent_path(), real.filename())) {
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

namespace says {
namespace {

IoError Failed(const std::string& file, std::string step, const Reason& why) {
    return IoError(file, std::move(step), why.text, why.code);
}

std::string Warning(const std::string& file, std::string step, const Reason& why) {
    return Failed(file, std::move(step), why).what();
}

constexpr const char* NotSaved = "not saved";

}  // namespace

std::string Quoted(const std::string& name) {
    return '"' + name + '"';
}

IoError CannotOpen(const std::string& file, const Reason& why) {
    return Failed(file, "cannot open for writing", why);
}

IoError NotARegularFile(const std::string& file) {
    return IoError(file, "cannot open for writing", "not a regular file");
}

IoError Removed(const std::string& file) {
    return IoError(file, NotSaved, "the file was removed while saving");
}

IoError Replaced(const std::string& file) {
    return IoError(file, NotSaved, "another program replaced the file while saving");
}

IoError ReplacedAndKept(const std::string& file) {
    return IoError(file, NotSaved,
                   "another program replaced the file while saving; its file was kept");
}

IoError ChangedAndKept(const std::string& file) {
    return IoError(file, NotSaved,
                   "another program changed the file while saving; its change was kept");
}

IoError LinkChanged(const std::string& file) {
    return IoError(file, NotSaved,
                   "the name now leads to another file (a link changed, or the file was "
                   "replaced) while saving");
}

IoError CannotLook(const std::string& file, const Reason& why) {
    return Failed(file, "not saved, since the file cannot be looked at", why);
}

IoError CannotCreate(const std::string& file, const std::string& folder, const Reason& why) {
    return Failed(file, "cannot create a new file in " + folder, why);
}

IoError CannotWriteNew(const std::string& file, const std::string& folder, const Reason& why) {
    return Failed(file, "cannot write the new file in " + folder, why);
}

IoError CannotCarryOver(const std::string& file, const std::string& what, const std::string& folder,
                        const Reason& why) {
    return Failed(file, "cannot " + what + " the new file in " + folder, why);
}

IoError CannotFlushNew(const std::string& file, const std::string& folder, const Reason& why) {
    return Failed(file, "cannot flush the new file in " + folder + " to disk", why);
}

IoError CannotName(const std::string& file, const std::string& folder, const Reason& why) {
    return Failed(file, "cannot name the new file in " + folder, why);
}

IoError CannotReplace(const std::string& file, const Reason& why) {
    return Failed(file, "cannot replace the file", why);
}

IoError LeftBehind(const std::string& file, const std::string& what, const std::string& left,
                   const Reason& why) {
    return Failed(file, what + "and cannot remove the new file " + left, why);
}

IoError CannotPutBack(const std::string& file, const std::string& now, const Reason& why) {
    return Failed(file,
                  "saved over another program's file, which came in while saving and cannot be "
                  "put back; it is now " +
                      now,
                  why);
}

IoError MovedAsideNotBack(const std::string& file, const std::string& now, const Reason& why) {
    return Failed(file,
                  "not saved, and the file, moved aside by the replacement, cannot be moved "
                  "back; it is now " +
                      now,
                  why);
}

std::string CannotRemoveOld(const std::string& file, const std::string& left, const Reason& why) {
    return Warning(file, "saved, but cannot remove the old file, left as " + left, why);
}

std::string CannotCloseNew(const std::string& file, const Reason& why) {
    return Warning(file, "saved, but cannot close the new file", why);
}

std::string CannotFlushFolder(const std::string& file, const std::string& folder,
                              const Reason& why) {
    return Warning(file, "saved, but cannot flush its folder " + folder + " to disk", why);
}

IoError CannotWriteAtAll(const std::string& file, const Reason& why) {
    return Failed(file, "cannot write in place", why);
}

IoError CannotWriteInPlace(const std::string& file, const Reason& why) {
    return Failed(file, "cannot write in place (the file may hold part of the new contents)", why);
}

IoError CannotCut(const std::string& file, const Reason& why) {
    return Failed(file,
                  "written in place, but cannot cut off the old end (the file holds the new "
                  "contents followed by part of the old)",
                  why);
}

IoError CannotFlushInPlace(const std::string& file, const Reason& why) {
    return Failed(file,
                  "written in place, but cannot flush to disk (the file may hold the new "
                  "contents, or lose them in a power cut)",
                  why);
}

std::string WrittenButMoved(const std::string& file) {
    return IoError(file, "saved in the file as it was opened",
                   "another program removed or replaced it meanwhile, so the name no longer "
                   "leads to it")
        .what();
}

std::string CannotKeepSetId(const std::string& file, const Reason& why) {
    return Warning(file, "saved, but cannot give the file back its set-id bits", why);
}

std::string CannotCloseInPlace(const std::string& file, const Reason& why) {
    return Warning(file, "saved, but cannot close the file", why);
}

}  // namespace says
}  // namespace tkx::platform
