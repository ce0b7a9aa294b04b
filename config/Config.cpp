#include "Config.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "Application.h"
#include "ErrorReport.h"
#include "FileAccess.h"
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
// kept: nothing is written, and the record is loaded again from what the file holds now.
void CheckUnchanged(std::string_view current) {
    if (current.size() >= RecordLength && current.substr(0, HeadLength) == ConfigHead &&
        current.substr(TailOffset) == ConfigTail) {
        return;
    }
    const std::string changed = "another program changed the file since it was loaded";
    try {
        LoadRecord(current);
    } catch (const platform::IoError& e) {
        throw platform::IoError(ConfigFile.string(), "not saved", changed + ", and " + e.Reason());
    }
    throw platform::IoError(ConfigFile.string(), "not saved",
                            changed +
                                "; it has been loaded again, so that saving now keeps "
                                "that change");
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

void SweepCopies(std::string_view loaded) {
    const std::vector<std::string> left = platform::SweepCopies(
        ConfigFile, [loaded](std::string_view copy) { return OwnCopy(copy, loaded); });
    if (left.empty()) return;
    platform::ReportError(
        platform::IoError(ConfigFile.string(), "left alone " + Listed(left),
                          "named as a copy that an interrupted save leaves, but holding what the "
                          "file does not; look at it, and remove it once it is not needed")
            .what());
}

// Where the system replaces a file by two renames (Windows), a kill between them leaves the name
// empty and both files beside it under hidden names, whole and alike but for the 'Mech field.
// The newer (the new contents) takes the name again; the load's sweep removes the other.
bool RestoreSaveCutShort() {
    const std::vector<std::filesystem::path> copies =
        platform::HiddenCopies(ConfigFile.parent_path(), ConfigFile.filename());
    if (copies.empty() || copies.size() > 2) return false;
    std::vector<std::string> contents;
    try {
        for (const auto& copy : copies) contents.push_back(platform::ReadFileBytes(copy));
    } catch (const platform::IoError&) {
        return false;
    }
    for (const std::string& bytes : contents) {
        if (bytes.size() < RecordLength ||
            bytes.substr(0, HeadLength) != contents[0].substr(0, HeadLength) ||
            bytes.substr(TailOffset) != contents[0].substr(TailOffset)) {
            return false;
        }
    }
    std::error_code ec;
    std::size_t newest = 0;
    for (std::size_t i = 1; i < copies.size(); ++i) {
        if (std::filesystem::last_write_time(copies[i], ec) >
            std::filesystem::last_write_time(copies[newest], ec)) {
            newest = i;
        }
    }
    std::filesystem::rename(copies[newest], ConfigFile, ec);
    return !ec;
}

}  // namespace

void ReadConfig() {
    ConfigHead.clear();
    ConfigTail.clear();
    MechName.clear();
    ConfigMech.clear();
    ConfigLoaded = false;

    ConfigFile = ConfigFileName;
    std::vector<std::filesystem::path> found = platform::FindFileAnyCase(ConfigFile);
    if (found.empty() && RestoreSaveCutShort()) found = platform::FindFileAnyCase(ConfigFile);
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

    const std::string bytes = platform::ReadFileBytes(ConfigFile);
    LoadRecord(bytes);
    SweepCopies(bytes);
}

std::string WriteConfig() {
    // Before any load, the file is named as the game names it.
    const std::string file = ConfigFile.empty() ? std::string(ConfigFileName) : ConfigFile.string();
    if (!ConfigLoaded) {
        throw platform::IoError(file, "not saved", "the file was not loaded completely");
    }
    if (MechName.size() != MechFieldLength) {
        throw platform::IoError(file, "not saved", "no 'Mech is selected");
    }
    std::error_code ec;
    if (std::filesystem::status(ConfigFile, ec).type() == std::filesystem::file_type::not_found) {
        throw platform::IoError(ConfigFile.string(), "not saved",
                                "the file was removed or renamed since it was loaded");
    }
    return platform::ReplaceFileBytes(ConfigFile, ConfigHead + MechName + ConfigTail,
                                      CheckUnchanged);
}

}  // namespace tkx::config
