// The save's plan, once for every system, over the steps each system takes (SaveSteps.h); the
// words it uses; and the sweep of the hidden copies a save cut short can leave.

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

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
    return save->Finish();
}

namespace {

void Look(SaveSteps& save, const ContentsCheck& check) {
    const std::string current = save.LookAtTheLastMoment();
    if (check) check(current);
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
    Look(save, check);
    return save.PutInPlace();
}

// Never emptied first; a crash in the middle leaves a mix of old and new.
void RewriteInPlace(SaveSteps& save, std::string_view bytes, const ContentsCheck& check) {
    save.OpenForRewrite();
    Look(save, check);
    save.Rewrite(bytes);
    save.CheckStillNamed();
}

// ".mw2prm.cfg.Ab12Cd" beside "mw2prm.cfg", in any system's characters.
template <typename Char>
bool IsCopyName(std::basic_string_view<Char> name, std::basic_string_view<Char> base) {
    constexpr std::size_t Suffix = SuffixLength;
    if (name.size() != base.size() + 2 + Suffix || name[0] != '.' ||
        name.substr(1, base.size()) != base || name[base.size() + 1] != '.') {
        return false;
    }
    for (const Char c : name.substr(base.size() + 2)) {
        if (c > 0x7f || !IsSuffixLetter(static_cast<char>(c))) return false;
    }
    return true;
}

std::string Shown(const fs::path& path) {
    const std::u8string text = path.u8string();
    return says::Quoted(std::string(text.begin(), text.end()));
}

}  // namespace

std::vector<fs::path> HiddenCopies(const fs::path& folder, const fs::path& base) {
    using View = std::basic_string_view<fs::path::value_type>;
    std::vector<fs::path> copies;
    std::error_code ec;
    fs::directory_iterator entries(folder.empty() ? fs::path(".") : folder, ec);
    for (; !ec && entries != fs::directory_iterator(); entries.increment(ec)) {
        if (IsCopyName(View(entries->path().filename().native()), View(base.native()))) {
            copies.push_back(entries->path());
        }
    }
    std::sort(copies.begin(), copies.end());
    return copies;
}

std::vector<std::string> SweepCopies(const fs::path& name, const CopyTest& ours) {
    std::error_code ec;
    const fs::path real = fs::canonical(name, ec);
    if (ec) return {};
    std::vector<std::string> left;
    for (const fs::path& copy : HiddenCopies(real.parent_path(), real.filename())) {
        std::error_code kind;
        if (fs::symlink_status(copy, kind).type() != fs::file_type::regular) {
            left.push_back(Shown(copy));
            continue;
        }
        bool own = false;
        try {
            own = ours(ReadFileBytes(copy));
        } catch (const IoError&) {
            own = false;
        }
        std::error_code removed;
        if (!own || !fs::remove(copy, removed)) left.push_back(Shown(copy));
    }
    return left;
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

IoError ChangedWhileRewriting(const std::string& file) {
    return IoError(file, NotSaved,
                   "another program removed or replaced the file while it was being rewritten; "
                   "what the name leads to now was not changed");
}

std::string CannotKeepSetId(const std::string& file, const Reason& why) {
    return Warning(file, "saved, but cannot give the file back its set-id bits", why);
}

std::string CannotCloseInPlace(const std::string& file, const Reason& why) {
    return Warning(file, "saved, but cannot close the file", why);
}

}  // namespace says
}  // namespace tkx::platform
