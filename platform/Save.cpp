// The save's plan and its rules, once for every system, over each system's calls (SaveSteps.h).

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "FileAccess.h"
#include "IoError.h"
#include "SaveSteps.h"
#include "Says.h"

namespace tkx::platform {
namespace fs = std::filesystem;
namespace {

Way Choose(SaveSteps& save);
Step ReplaceWithNewFile(SaveSteps& save, std::string_view bytes, const ContentsCheck& check);
Step PutInPlace(SaveSteps& save, std::string_view looked);
void RewriteInPlace(SaveSteps& save, std::string_view bytes, const ContentsCheck& check);

}  // namespace

std::string ReplaceFileBytes(const fs::path& name, std::string_view bytes,
                             const ContentsCheck& check) {
    const std::unique_ptr<SaveSteps> save = OpenForSave(name);
    // Refused on the new file's way, nothing was changed: the folder, or the new file, could not
    // take what the old one carries. The file itself can.
    if (Choose(*save) == Way::InPlace || ReplaceWithNewFile(*save, bytes, check) == Step::Refused) {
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

// In place where a new file could not take the old one's place. A new file would split a file
// of several names: the others would keep the old record. Another program that holds the file
// open (the game, an editor) would go on with the old file, and its next write through its
// handle would be lost. A new file needs a real folder that lets its name be taken back.
Way Choose(SaveSteps& save) {
    if (save.Names() != 1 || save.HeldByAnother()) return Way::InPlace;
    return save.FindRealFolder() == RealFolder::Usable ? Way::NewFile : Way::InPlace;
}

// The file's contents, once the name (links followed) and, on the new file's way, the real
// file's entry in its folder are seen to lead to the file that was opened: a rewrite goes
// through the file itself, wherever its entry is.
std::string Look(SaveSteps& save, Way way, const ContentsCheck& check) {
    const std::string& file = save.File();
    const Seen named = save.NamedFile();
    if (named.gone) throw says::Removed(file);
    if (!named.id) throw says::CannotLook(file, named.why);
    if (way == Way::NewFile) {
        const Seen entry = save.RealEntry();
        if (entry.gone) throw says::Removed(file);
        if (!entry.id) throw says::CannotLook(file, entry.why);
        if (*entry.id != save.Opened()) throw says::Replaced(file);
    }
    if (*named.id != save.Opened()) throw says::LinkChanged(file);
    std::string current = save.ReadOpened();
    if (check) check(current);
    return current;
}

// Written to the file that was opened; whether the name still leads there.
bool StillNamed(SaveSteps& save) {
    const Seen named = save.NamedFile();
    return named.id && *named.id == save.Opened();
}

// The new contents in a new file beside the old one, put in its place in one step.
Step ReplaceWithNewFile(SaveSteps& save, std::string_view bytes, const ContentsCheck& check) {
    if (save.CreateNewFile() == Step::Refused) return Step::Refused;
    if (save.WriteNewFile(bytes) == Step::Refused) return Step::Refused;
    save.FlushNewFile();
    if (save.KeepNewFile() == Step::Refused) return Step::Refused;
    // Nothing is waited for between the look and the replacement.
    const std::string looked = Look(save, Way::NewFile, check);
    return PutInPlace(save, looked);
}

bool AsLooked(SaveSteps& save, std::string_view looked) {
    try {
        return save.ReadDisplaced() == looked;
    } catch (const IoError&) {
        return false;  // what cannot be read may be another's: it goes back
    }
}

// What the name gave up is checked. The file that was opened, as the look found it, goes. Any
// other file came in after the look, and the file's own bytes written after it are another
// program's too (a write in place changes the bytes, not the file): put back, and not saved.
Step PutInPlace(SaveSteps& save, std::string_view looked) {
    const std::string& file = save.File();
    const Replacement replaced = save.Replace();
    if (replaced == Replacement::Refused) return Step::Refused;
    if (replaced == Replacement::DisplacedGone) return Step::Done;
    const Seen displaced = save.DisplacedFile();
    if (displaced.gone) return Step::Done;  // another program removed it already
    const bool same = displaced.id && *displaced.id == save.Opened();
    if (same && AsLooked(save, looked)) {
        if (const std::optional<Reason> why = save.RemoveDisplaced()) {
            save.Warn(says::CannotRemoveOld(file, save.DisplacedName(), *why));
        }
        return Step::Done;
    }
    const std::string kept = save.DisplacedName();
    if (const std::optional<Reason> why = save.PutBack()) {
        throw says::CannotPutBack(file, kept, *why);
    }
    if (!displaced.id) {
        save.TakeBack(says::PutBackUnseen());
        throw says::CannotLook(file, displaced.why);
    }
    if (!same) {
        save.TakeBack(says::PutBackReplaced());
        throw says::ReplacedAndKept(file);
    }
    save.TakeBack(says::PutBackChanged());
    throw says::ChangedAndKept(file);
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
    const std::string current = Look(save, Way::InPlace, check);
    const Span changed = Differing(current, bytes);
    save.Rewrite(changed.bytes, changed.at, bytes.size());
    if (!StillNamed(save)) save.Warn(says::WrittenButMoved(save.File()));
}

}  // namespace
}  // namespace tkx::platform
