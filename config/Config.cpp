#include "Config.h"

#include <string>

#include "Texts.h"
#include "platform/Application.h"
#include "platform/FileAccess.h"
#include "platform/IoError.h"

namespace tkx {

void ReadConfig() {
    ConfigHead.clear();
    ConfigTail.clear();
    MechName.clear();
    ConfigMech.clear();
    ConfigLoaded = false;

    ConfigFile = ConfigFileName;
    if (!platform::FileExists(ConfigFile)) {
        platform::ShowMessageBox(MissingFileText, MissingFileCaption, platform::PlainBox);
        platform::EndAtOnce();
    }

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
    ConfigFile = ConfigFileName;
    if (!ConfigLoaded) {
        throw platform::IoError(ConfigFile.string(), "not saved",
                                "the file was not loaded completely");
    }
    if (MechName.size() != MechFieldLength) {
        throw platform::IoError(ConfigFile.string(), "not saved", "no 'Mech is selected");
    }
    platform::ReplaceFileBytes(ConfigFile, ConfigHead + MechName + ConfigTail);
}

}  // namespace tkx
