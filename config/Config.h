#pragma once
// The game's configuration file "mw2prm.cfg", taken as one record: a 40-byte head, the 8-byte
// mech field that names the custom 'Mech, and the tail. The load keeps head and tail; the save
// writes them back around a new mech field, so no other byte of the file ever changes.
//
// The values below exist once for the whole program.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace tkx::config {

// Resolved against the current folder, in any letter case (see ReadConfig).
inline constexpr std::string_view ConfigFileName = "mw2prm.cfg";

inline constexpr std::size_t HeadLength = 40;
inline constexpr std::size_t MechFieldOffset = HeadLength;
inline constexpr std::size_t MechFieldLength = 8;
inline constexpr std::size_t TailOffset = MechFieldOffset + MechFieldLength;
inline constexpr std::size_t RecordLength = 836;

// Bytes 1-40 of the file.
inline std::string ConfigHead;
// Bytes 49 to the end: 788 bytes for a file of the record's length, more for a longer file
// (up to platform::MaxFileBytes in all), whose extra bytes the save must keep.
inline std::string ConfigTail;
// The value the save writes into the mech field; set from the catalogue (MakeMechName).
inline std::string MechName;
// The mech field as it was loaded.
inline std::string ConfigMech;
// The file the load and the save work on, spelt as the folder spells it; every message names it
// so. No handle outlives a load or a save.
inline std::filesystem::path ConfigFile;
// True only after a load that read the whole record.
inline bool ConfigLoaded = false;

// Loads head and tail from "mw2prm.cfg" and empties MechName. Where no file has exactly that
// name, the one whose name differs only in letter case (MW2PRM.CFG, as copied from old media) is
// loaded, and ConfigFile keeps its spelling for the save. A missing file (or a folder of that
// name) is reported in a message box, and then the program ends at once. Several spellings and
// no exact one, a file that cannot be read, or one shorter than the record, throw
// platform::IoError and leave the record not loaded. Never changes the file.
void ReadConfig();

// Loads the record again as ReadConfig does, after a load that failed for a cause that may have
// passed; a file that is missing now throws platform::IoError instead of ending the program.
void ReloadConfig();

// What the caller does after a save that another program's act on the file refused.
enum class AfterRefusal {
    SaveAgain,  // it stays for another save (a window): the file is loaded again
    End,        // it ends (tkx-select): nothing more is loaded, nor said
};

// Writes head, MechName and tail to the file last loaded, all or nothing
// (platform::ReplaceFileBytes), so that it keeps its name and letter case.
// Refuses with platform::IoError, touching nothing, unless the last load was complete and
// MechName holds exactly the mech field's 8 bytes. Refuses too when the file is gone, or when
// another program has changed any byte outside the mech field since the load or replaced the
// file during the save (platform::IoError::AnotherProgramActed). After such a refusal, for
// SaveAgain, it loads the record again from the file as it is now (ReloadConfig, MechName
// kept), so that the next save keeps that program's work, and the message says so, or says why
// the load failed. Returns a warning for a failure after the file was saved
// (platform::ReplaceFileBytes), or an empty string.
[[nodiscard]] std::string WriteConfig(AfterRefusal after = AfterRefusal::SaveAgain);

}  // namespace tkx::config
