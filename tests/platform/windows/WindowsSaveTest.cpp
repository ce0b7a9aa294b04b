// The Windows save met inside its steps: spellings that only a case-sensitive folder can hold,
// another program acting while the save runs, and the system refusing a step.

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "AtCall.h"
#include "ConfigFixture.h"
#include "IoError.h"
#include "OtherProgram.h"
#include "SelectToolFixture.h"
#include "Wine.h"
#include "windows/Text.h"

namespace {

namespace fs = std::filesystem;
using test::ConfigTest;
using test::MakeRecord;
using test::Patched;
using test::ReadBytes;
using test::WriteBytes;
using test::win::AtCall;
using test::win::Call;
using test::win::Changed;
using test::win::ChangedAndKept;
using test::win::Copies;
using test::win::FileId;
using test::win::Folder;
using test::win::FolderDifference;
using test::win::IdOf;
using test::win::LoadedAgain;
using test::win::MoveOver;
using test::win::Original;
using test::win::Other;
using test::win::Remove;
using test::win::Removed;
using test::win::Replaced;
using test::win::ReplacedAndKept;
using test::win::ReplaceWithBackup;
using test::win::Said;
using test::win::Saved;
using test::win::Touched;
using test::win::WriteInPlace;
using tkx::platform::SystemMessage;

// ---------------------------------------------------------------------------------------------
// Spellings. Under Wine the tests' folder is a Linux one, which keeps names apart by case; Wine
// itself finds any spelling of a name, so Linux gives each file its own.

struct Spellings {
    const char* name;
    std::vector<const char*> files;  // each holds a record of its own length
    const char* loaded;              // the one loaded and saved; none: refused
};

void PrintTo(const Spellings& s, std::ostream* out) {
    *out << s.name;
}

class SpellingsInACaseSensitiveFolder : public ConfigTest,
                                        public ::testing::WithParamInterface<Spellings> {};

TEST_P(SpellingsInACaseSensitiveFolder, OneIsChosenOnlyWhenItCanBeTold) {
    if (!test::win::UnderWine()) GTEST_SKIP() << "needs a Linux folder through Wine";
    const Spellings& s = GetParam();
    std::vector<std::string> originals;
    for (std::size_t i = 0; i < s.files.size(); ++i) {
        originals.push_back(MakeRecord(836 + i));
        WriteBytes(dir_ / "new.tmp", originals.back());
        const test::RunResult moved =
            test::win::RunLinux({"/bin/mv", test::win::LinuxName(dir_ / "new.tmp"),
                                 test::win::LinuxName(dir_.Path()) + '/' + s.files[i]});
        ASSERT_EQ(moved.status, 0) << moved.err;
    }
    std::vector<std::string> names(s.files.begin(), s.files.end());
    std::sort(names.begin(), names.end());
    ASSERT_EQ(dir_.Entries(), names);

    if (s.loaded == nullptr) {
        const tkx::platform::IoError e =
            IoErrorOf("chose one of two spellings", [] { tkx::config::ReadConfig(); });
        EXPECT_EQ(e.Step(), "cannot choose between \"" + names[0] + "\" and \"" + names[1] + '"');
        EXPECT_FALSE(tkx::config::ConfigLoaded);
        Choose(14);
        (void)IoErrorOf("saved without a load", [] { (void)tkx::config::WriteConfig(); });
    } else {
        tkx::config::ReadConfig();
        EXPECT_EQ(tkx::config::ConfigFile, fs::path(s.loaded));
        Choose(14);
        EXPECT_EQ(tkx::config::WriteConfig(), "");
    }
    for (std::size_t i = 0; i < s.files.size(); ++i) {
        const bool saved = s.loaded != nullptr && std::string(s.files[i]) == s.loaded;
        ASSERT_EQ(test::Difference(ReadBytes(dir_ / s.files[i]),
                                   saved ? Patched(originals[i], "tbr00usr") : originals[i]),
                  "")
            << s.files[i];
    }
    EXPECT_EQ(dir_.Entries(), names);
}

INSTANTIATE_TEST_SUITE_P(
    Windows, SpellingsInACaseSensitiveFolder,
    ::testing::Values(Spellings{"TwoAndNoExactName", {"MW2PRM.CFG", "Mw2prm.cfg"}, nullptr},
                      Spellings{"OneOther", {"Mw2prm.cfg"}, "Mw2prm.cfg"},
                      Spellings{"ExactBesideAnother", {"MW2PRM.CFG", "mw2prm.cfg"}, "mw2prm.cfg"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// Another program acting after the load: before the save opens the file; while the save flushes
// its new file (it holds the file open then, and has not looked at it yet); or, retrying what
// the save's handle refused it, as soon as the save lets go of the file. Or a second
// tkx-select.exe showing the file once the save has let go of it, and between the two renames
// of the system's replacement.

enum Moment { BeforeTheSave, InTheFlush, OnceLetGo, InTheReplacement };

// What the second tkx-select.exe prints, says and ends with.
struct Load {
    std::string shows;
    std::string says;
    int status;
};

struct Act {
    const char* name;
    Moment when;
    DWORD (*act)(const fs::path& dir, const std::string& other);  // none: a load only
    DWORD otherGets;   // the error the other program's call got, or 0
    const char* says;  // the reason the save was refused for; empty: saved
    Folder files;      // in the end
    std::optional<Load> load = std::nullopt;
    bool loadsAgain = true;  // refused for another program's act: the file is loaded again
};

void PrintTo(const Act& a, std::ostream* out) {
    *out << a.name;
}

const Act Acts[] = {
    {"MovedOverBeforeTheSave", BeforeTheSave, MoveOver, 0, Changed, {{"mw2prm.cfg", Other}}},
    // The save's own handle on the file keeps a rename over it out.
    {"MovedOverDuringTheFlush",
     InTheFlush,
     MoveOver,
     ERROR_ACCESS_DENIED,
     "",
     {{"mw2prm.cfg", Saved}}},
    // Once the save has let go, just before the replacement: the file that came in is put back.
    {"MovedOverOnceTheSaveLetsGo",
     OnceLetGo,
     MoveOver,
     0,
     ReplacedAndKept,
     {{"mw2prm.cfg", Other}}},
    {"ReplacedWithABackupDuringTheFlush",
     InTheFlush,
     ReplaceWithBackup,
     0,
     Replaced,
     {{"editor.bak", Original}, {"mw2prm.cfg", Other}}},
    {"WriteInPlaceDuringTheFlush", InTheFlush, WriteInPlace, 0, Changed, {{"mw2prm.cfg", Touched}}},
    // After the look: the file is the same, its bytes are not; the file goes back.
    {"WriteInPlaceOnceTheSaveLetsGo",
     OnceLetGo,
     WriteInPlace,
     0,
     ChangedAndKept,
     {{"mw2prm.cfg", Touched}}},
    {"RemovedDuringTheFlush", InTheFlush, Remove, 0, Removed, {}, std::nullopt, false},
    // The save's two hidden files are held by no handle of its own now, only by its turn of the
    // folder: the load shows the file as it was, and leaves them.
    {"LoadedOnceTheSaveLetsGo",
     OnceLetGo,
     nullptr,
     0,
     "",
     {{"mw2prm.cfg", Saved}},
     Load{test::Row(0), "", 0}},
    // The old file under its hidden name, the name empty, both files held open by the system's
    // replacement: the load waits for the folder's turn, which the save keeps past the load's
    // wait (ten seconds), then says the file is not there, and puts neither copy back.
    {"LoadedInTheReplacement",
     InTheReplacement,
     nullptr,
     0,
     "",
     {{"mw2prm.cfg", Saved}},
     Load{"", "tkx-select: File \"mw2prm.cfg\" not found!\n", 1}},
};

class AnotherProgramInsideTheSave : public ConfigTest, public ::testing::WithParamInterface<Act> {};

TEST_P(AnotherProgramInsideTheSave, ItsWorkIsKeptAndNoCopyIsLeft) {
    const Act& a = GetParam();
    const std::string original = MakeRecord();
    const std::string other = MakeRecord(900, "bhm00usr");
    WriteBytes(File(), original);
    tkx::config::ReadConfig();
    Choose(14);

    DWORD otherGot = 0;
    test::RunResult shown;
    const auto save = [&] {
        try {
            return tkx::config::WriteConfig();
        } catch (const tkx::platform::IoError& e) {
            return std::string(e.what());
        }
    };
    std::string result;
    if (a.when == BeforeTheSave) {
        otherGot = a.act(dir_.Path(), other);
        result = save();
    } else {
        bool inside = false;
        bool emptied = false;  // the name, between the replacement's two renames
        AtCall at(a.when == InTheFlush         ? Call::Flush
                  : a.when == InTheReplacement ? Call::SecondRename
                                               : Call::Replace,
                  [&](const std::vector<fs::path>&) -> std::optional<DWORD> {
                      // Inside the save: its new file is in the folder.
                      inside = !Copies(dir_.Path()).empty();
                      emptied = !fs::exists(File()) && Copies(dir_.Path()).size() == 2;
                      if (a.load) {
                          shown = test::Run({TKX_SELECT, "-C", dir_.Path().string(), "show"});
                      }
                      if (a.act != nullptr) {
                          const DWORD got = a.act(dir_.Path(), other);
                          if (a.when == OnceLetGo && got == ERROR_ACCESS_DENIED) {
                              return std::nullopt;
                          }
                          otherGot = got;
                      }
                      return DWORD{0};
                  });
        result = save();
        ASSERT_TRUE(at.Met());
        EXPECT_TRUE(inside) << "no new file beside the file";
        EXPECT_EQ(emptied, a.when == InTheReplacement) << "the name left empty, or not";
    }
    if (a.load) {
        EXPECT_EQ(shown.err, a.load->says) << "the load, which ended with " << shown.status;
        if (shown.err == a.load->says) {
            EXPECT_EQ(shown.status, a.load->status) << "the load";
        }
        EXPECT_EQ(shown.out, a.load->shows) << "the load";
    }
    EXPECT_EQ(otherGot, a.otherGets) << SystemMessage(otherGot);
    EXPECT_EQ(result, *a.says ? std::string("mw2prm.cfg: not saved: ") + a.says +
                                    (a.loadsAgain ? LoadedAgain : "")
                              : "");

    EXPECT_EQ(FolderDifference(dir_.Path(), a.files, original, other), "");
}

INSTANTIATE_TEST_SUITE_P(Windows, AnotherProgramInsideTheSave, ::testing::ValuesIn(Acts),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// A step the system refuses, as a full disk, a failing drive or a folder's rights would.

enum Outcome { InPlace, Unchanged };

struct Refusal {
    const char* name;
    Call at;
    DWORD error;
    const char* says;  // what the save could not do, "{folder}" for its folder; empty: saved
    Outcome outcome;
    bool movedAside = false;  // the replacement failed once it had moved the old file aside
};

void PrintTo(const Refusal& r, std::ostream* out) {
    *out << r.name;
}

const Refusal Refusals[] = {
    // As a folder whose rights let no new file in: the file itself can still be written.
    {"CreateDenied", Call::CreateNew, ERROR_ACCESS_DENIED, "", InPlace},
    {"CreateOnAFullDisk", Call::CreateNew, ERROR_DISK_FULL, "cannot create a new file in {folder}",
     Unchanged},
    {"WriteOnAFullDisk", Call::Write, ERROR_DISK_FULL, "cannot write the new file in {folder}",
     Unchanged},
    {"FlushFails", Call::Flush, ERROR_IO_DEVICE, "cannot flush the new file in {folder} to disk",
     Unchanged},
    // As another program's handle, or rights that let nothing replace the file, would.
    {"ReplaceDenied", Call::Replace, ERROR_ACCESS_DENIED, "", InPlace},
    {"ReplaceFails", Call::Replace, ERROR_WRITE_FAULT, "cannot replace the file", Unchanged},
    {"ReplaceShared", Call::Replace, ERROR_SHARING_VIOLATION, "", InPlace},
    // Its first rename done, its second refused: the old file goes back under its name.
    {"ReplaceFailsWithTheOldFileMovedAside", Call::Replace, ERROR_UNABLE_TO_MOVE_REPLACEMENT_2,
     "cannot replace the file", Unchanged, true},
};

class RefusedStep : public ConfigTest, public ::testing::WithParamInterface<Refusal> {};

TEST_P(RefusedStep, TheFileIsWholeAndNoCopyIsLeft) {
    const Refusal& r = GetParam();
    const std::string original = MakeRecord();
    WriteBytes(File(), original);
    const FileId before = IdOf(File());
    tkx::config::ReadConfig();
    Choose(14);

    std::string result;
    {
        AtCall at(r.at, [&](const std::vector<fs::path>& names) -> std::optional<DWORD> {
            if (r.movedAside &&
                !MoveFileExW(names[1].c_str(), names[2].c_str(), MOVEFILE_REPLACE_EXISTING)) {
                return GetLastError();
            }
            return r.error;
        });
        try {
            result = tkx::config::WriteConfig();
        } catch (const tkx::platform::IoError& e) {
            result = e.what();
        }
        ASSERT_TRUE(at.Met());
    }
    const std::string says = Said(r.says, dir_.Path());
    EXPECT_EQ(result, says.empty() ? "" : "mw2prm.cfg: " + says + ": " + SystemMessage(r.error));
    EXPECT_EQ(test::Difference(ReadBytes(File()),
                               r.outcome == InPlace ? Patched(original, "tbr00usr") : original),
              "");
    EXPECT_EQ(IdOf(File()), before) << "not the same file";
    EXPECT_EQ(dir_.Entries(), std::vector<std::string>{"mw2prm.cfg"});
}

INSTANTIATE_TEST_SUITE_P(Windows, RefusedStep, ::testing::ValuesIn(Refusals),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
