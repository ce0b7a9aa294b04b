#include "Config.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "Application.h"
#include "ErrorReport.h"
#include "FileAccess.h"
#include "FolderListing.h"
#include "IoError.h"
#include "Texts.h"

namespace tkx::config {
namespace {

// "A", "B" and "C"
std::string Listed(const std::vector<std::string>& quoted) {
    std::string text;
    for (std::size_t i = 0; i < quoted.size(); ++i) {
        if (i > 0) text += i + 1 == quoted.size() ? " and " : ", ";
        text += quoted[i];
    }
    return text;
}

std::string QuotedList(const std::vector<std::filesystem::path>& names) {
    std::vector<std::string> quoted;
    for (const auto& name : names) quoted.push_back('"' + name.string() + '"');
    return Listed(quoted);
}

// Takes head, mech field and tail from the file's bytes; an incomplete record is refused and
// leaves the record not loaded.
void LoadRecord(std::string_view bytes) {
    ConfigHead.clear();
    ConfigTail.clear();
    ConfigMech.clear();
    ConfigLoaded = false;
    if (bytes.size() < RecordLength) {
        throw platform::IoError(ConfigFile.string(), "cannot load",
                                "the file is " + std::to_string(bytes.size()) +
                                    (bytes.size() == 1 ? " byte" : " bytes") +
                                    " long, expected at least " + std::to_string(RecordLength));
    }
    ConfigHead = bytes.substr(0, HeadLength);
    ConfigMech = bytes.substr(MechFieldOffset, MechFieldLength);
    ConfigTail = bytes.substr(TailOffset);
    ConfigLoaded = true;
}

// Just before the save: any byte outside the mech field that differs from the load means that
// another program (the game, an editor, a second TKX) wrote the file meanwhile. Its change is
// kept: nothing is written.
void CheckUnchanged(std::string_view current) {
    if (current.size() >= RecordLength && current.substr(0, HeadLength) == ConfigHead &&
        current.substr(TailOffset) == ConfigTail) {
        return;
    }
    throw platform::IoError::ByAnotherProgram(
        ConfigFile.string(), "not saved", "another program changed the file since it was loaded");
}

// A save cut short by a kill can leave its hidden copy beside the file. A copy that holds the
// file as loaded, or the start of it, with any 'Mech in the field, loses nothing when it goes;
// anything else under such a name is another program's, or an older save's, and is only named.
bool OwnCopy(std::string_view copy, std::string_view loaded) {
    if (copy.size() > loaded.size()) return false;
    const std::size_t head = std::min(copy.size(), MechFieldOffset);
    if (copy.substr(0, head) != loaded.substr(0, head)) return false;
    return copy.size() <= TailOffset ||
           copy.substr(TailOffset) == loaded.substr(TailOffset, copy.size() - TailOffset);
}

// The first few of names, and how many more: a report that fits on any screen.
std::string FirstFew(const std::vector<std::string>& names) {
    constexpr std::size_t Shown = 3;
    if (names.size() <= Shown) return Listed(names);
    const std::vector<std::string> first(names.begin(), names.begin() + Shown);
    std::string text;
    for (const std::string& name : first) text += name + ", ";
    return text.substr(0, text.size() - 2) + " and " + std::to_string(names.size() - Shown) +
           " more";
}

void SweepCopies(const platform::FolderListing& listing, std::string_view loaded) {
    const platform::SweepResult left =
        platform::SweepCopies(ConfigFile, listing, loaded.size(),
                              [loaded](std::string_view copy) { return OwnCopy(copy, loaded); });
    std::string report;
    if (!left.leftAlone.empty()) {
        report = platform::IoError(ConfigFile.string(), "left alone " + FirstFew(left.leftAlone),
                                   "named as copies that an interrupted save of TKX leaves, but "
                                   "holding what the file does not; look at them, and remove "
                                   "them once they are not needed")
                     .what();
    }
    if (!left.notRemoved.empty()) {
        if (!report.empty()) report += '\n';
        report +=
            platform::IoError(ConfigFile.string(), "cannot remove " + FirstFew(left.notRemoved),
                              "copies that an interrupted save of TKX left; remove them "
                              "by hand")
                .what();
    }
    if (!report.empty()) platform::ReportError(report);
}

// The new and the old record of one save cut short between its two renames: whole, and alike
// but for the 'Mech field.
bool SameSave(std::string_view fresh, std::string_view old) {
    return fresh.size() >= RecordLength && fresh.size() == old.size() &&
           fresh.substr(0, HeadLength) == old.substr(0, HeadLength) &&
           fresh.substr(TailOffset) == old.substr(TailOffset);
}

// ReadConfig's load; a missing file ends the program, or, once it has been seen, is refused.
void Load(bool missingEnds) {
    ConfigHead.clear();
    ConfigTail.clear();
    MechName.clear();
    ConfigMech.clear();
    ConfigLoaded = false;

    ConfigFile = ConfigFileName;
    // Listed once, for the look-up and the sweep both.
    platform::FolderListing listing = platform::ListFolder(ConfigFile.parent_path());
    std::vector<std::filesystem::path> found = platform::FindFileAnyCase(ConfigFile, listing);
    // Not there: a save that runs now (Windows) leaves the name empty for a moment, or one cut
    // short left its two copies.
    if (found.empty()) {
        (void)platform::RestoreCutReplacement(ConfigFile, SameSave);
        listing = platform::ListFolder(ConfigFile.parent_path());
        found = platform::FindFileAnyCase(ConfigFile, listing);
    }
    if (found.empty() && !missingEnds) {
        throw platform::IoError(ConfigFile.string(), "cannot load",
                                "the file is no longer in the folder");
    }
    if (found.empty()) {
        platform::ShowMessageBox(MissingFileText, MissingFileCaption, platform::PlainBox);
        platform::EndAtOnce();
    }
    // Which of several copies is the game's cannot be told from here; the user can.
    if (found.size() > 1) {
        throw platform::IoError(ConfigFile.string(), "cannot choose between " + QuotedList(found),
                                "the folder holds the file under more than one spelling of its "
                                "name; keep only one of them");
    }
    ConfigFile = found.front();

    const std::string bytes = platform::ReadFileBytesBetweenSaves(ConfigFile);
    LoadRecord(bytes);
    SweepCopies(listing, bytes);
}

// The refusal, after the file as another program left it has been loaded in the record's place
// (the choice kept), so that the next save goes onto that program's work.
platform::IoError LoadedAgain(const platform::IoError& refusal) {
    const std::string choice = MechName;
    std::optional<platform::IoError> failed;
    try {
        ReloadConfig();
    } catch (const platform::IoError& e) {
        failed = e;
    }
    MechName = choice;
    if (failed) {
        return platform::IoError(refusal.File(), refusal.Step(),
                                 refusal.Reason() + "; loading it again failed: " + failed->Step() +
                                     ": " + failed->Reason());
    }
    return platform::IoError(
        refusal.File(), refusal.Step(),
        refusal.Reason() + "; it has been loaded again, so that saving now keeps that change");
}

}  // namespace

void ReadConfig() {
    Load(/*missingEnds=*/true);
}

void ReloadConfig() {
    Load(/*missingEnds=*/false);
}

std::string WriteConfig(AfterRefusal after) {
    // Before any load, the file is named as the game names it.
    const std::string file = ConfigFile.empty() ? std::string(ConfigFileName) : ConfigFile.string();
    if (!ConfigLoaded) {
        throw platform::IoError(file, "not saved", "the file was not loaded completely");
    }
    if (MechName.size() != MechFieldLength) {
        throw platform::IoError(file, "not saved", "no 'Mech is selected");
    }
    if (platform::MissingBetweenSaves(ConfigFile)) {
        throw platform::IoError(ConfigFile.string(), "not saved",
                                "the file was removed or renamed since it was loaded");
    }
    try {
        return platform::ReplaceFileBytes(ConfigFile, ConfigHead + MechName + ConfigTail,
                                          CheckUnchanged);
    } catch (const platform::IoError& e) {
        if (!e.AnotherProgramActed() || after == AfterRefusal::End) throw;
        throw LoadedAgain(e);
    }
}

}  // namespace tkx::config
