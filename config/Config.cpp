#include "Config.h"

#include <string>
#include <vector>

#include "Texts.h"
#include "platform/Application.h"
#include "platform/FileAccess.h"
#include "platform/IoError.h"

namespace tkx {
namespace {

// "A", "B" and "C"
std::string QuotedList(const std::vector<std::filesystem::path>& names) {
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) text += i + 1 == names.size() ? " and " : ", ";
        text += '"' + names[i].string() + '"';
    }
    return text;
}

}  // namespace

void ReadConfig() {
    ConfigHead.clear();
    ConfigTail.clear();
    MechName.clear();
    ConfigMech.clear();
    ConfigLoaded = false;

    ConfigFile = ConfigFileName;
    const std::vector<std::filesystem::path> found = platform::FindFileAnyCase(ConfigFile);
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

void WriteConfig() {
    // Before any load, the file is named as the game names it.
    const std::string file = ConfigFile.empty() ? std::string(ConfigFileName) : ConfigFile.string();
    if (!ConfigLoaded) {
        throw platform::IoError(file, "not saved", "the file was not loaded completely");
    }
    if (MechName.size() != MechFieldLength) {
        throw platform::IoError(file, "not saved", "no 'Mech is selected");
    }
    platform::ReplaceFileBytes(ConfigFile, ConfigHead + MechName + ConfigTail);
}

}  // namespace tkx
