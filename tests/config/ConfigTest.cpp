// The record's load and save, in process, on fixtures made here.

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "AtTheFlush.h"
#include "ConfigFixture.h"
#include "ErrorReport.h"
#include "FileAccess.h"
#include "IoError.h"

namespace {

using test::ConfigTest;
using test::MakeRecord;
using test::Patched;
using test::ReadBytes;
using test::WriteBytes;
namespace fs = std::filesystem;

// Index and file size: the record's own length, and longer files whose extra bytes must stay.
class RoundTrip : public ConfigTest,
                  public ::testing::WithParamInterface<std::tuple<int, std::size_t>> {};

TEST_P(RoundTrip, ChangesOnlyTheMechField) {
    const auto [index, size] = GetParam();
    const std::string original = MakeRecord(size);
    WriteBytes(File(), original);

    tkx::config::ReadConfig();
    EXPECT_TRUE(tkx::config::ConfigLoaded);
    EXPECT_EQ(test::Difference(tkx::config::ConfigHead, original.substr(0, 40)), "");
    EXPECT_EQ(tkx::config::ConfigMech, "frm00usr");
    EXPECT_EQ(test::Difference(tkx::config::ConfigTail, original.substr(48)), "");
    EXPECT_EQ(tkx::config::MechName, "");

    Choose(index);
    EXPECT_EQ(tkx::config::WriteConfig(), "");

    const std::string expected = Patched(original, tkx::config::MechName);
    const std::string saved = ReadBytes(File());
    ASSERT_EQ(saved.size(), size);
    for (std::size_t i = 0; i < size; ++i) {
        ASSERT_EQ(saved[i], expected[i]) << "byte at offset " << i;
    }
    EXPECT_EQ(saved.substr(40, 8),
              std::string(tkx::config::Mechs[static_cast<std::size_t>(index)].Code) + "00usr");
    EXPECT_EQ(dir_.Entries(), std::vector<std::string>{"mw2prm.cfg"})
        << "a temporary file was left";
}

// Nine cases: the first, a middle and the last row, each with the smallest file, one extra byte
// and 4099 bytes.
INSTANTIATE_TEST_SUITE_P(IndexesAndSizes, RoundTrip,
                         ::testing::Combine(::testing::Values(0, 14, 23),
                                            ::testing::Values(836, 837, 4096 + 3)));

TEST_F(ConfigTest, ShortFilesAreRefusedAndLeftAlone) {
    for (const std::size_t size : {0u, 1u, 47u, 48u, 835u}) {
        SCOPED_TRACE("size " + std::to_string(size));
        const std::string original = MakeRecord(size);
        WriteBytes(File(), original);
        {
            const tkx::platform::IoError e =
                IoErrorOf("load accepted a short file", [&] { tkx::config::ReadConfig(); });
            EXPECT_EQ(e.File(), "mw2prm.cfg");
            EXPECT_NE(e.Reason().find(std::to_string(size) + (size == 1 ? " byte " : " bytes ")),
                      std::string::npos)
                << e.what();
            EXPECT_NE(e.Reason().find("836"), std::string::npos) << e.what();
        }
        EXPECT_FALSE(tkx::config::ConfigLoaded);
        Choose(14);
        EXPECT_THROW((void)tkx::config::WriteConfig(), tkx::platform::IoError);
        EXPECT_EQ(test::Difference(ReadBytes(File()), original), "");
        if (::testing::Test::HasFailure()) break;
    }
    EXPECT_TRUE(boxes_.empty());
}

TEST_F(ConfigTest, MissingFileSaysSoAndEndsAtOnce) {
    // Nothing there; then a folder of that name, which counts as missing too.
    for (const bool folder : {false, true}) {
        SCOPED_TRACE(folder ? "folder" : "nothing");
        boxes_.clear();
        if (folder) fs::create_directory(File());
        const auto before = dir_.Entries();

        EXPECT_EQ(EndStatus([] { tkx::config::ReadConfig(); }), std::optional<int>(0))
            << "it must end at once, with status 0";
        ASSERT_NO_FATAL_FAILURE(ExpectMissingFileBox());
        EXPECT_EQ(dir_.Entries(), before) << "nothing may be created";
        EXPECT_FALSE(tkx::config::ConfigLoaded);
        if (::testing::Test::HasFailure()) break;
    }
}

TEST_F(ConfigTest, SaveRefusesWithoutACompleteLoadOrAValue) {
    const std::string original = MakeRecord();
    WriteBytes(File(), original);

    Choose(14);  // never loaded
    EXPECT_THROW((void)tkx::config::WriteConfig(), tkx::platform::IoError);

    tkx::config::ReadConfig();
    for (const std::int32_t index : {-1, 24}) {
        SCOPED_TRACE("index " + std::to_string(index));
        Choose(index);
        EXPECT_EQ(
            IoErrorOf("saved without a 'Mech", [] { (void)tkx::config::WriteConfig(); }).Step(),
            "not saved");
        if (::testing::Test::HasFailure()) break;
    }
    EXPECT_EQ(test::Difference(ReadBytes(File()), original), "");
    EXPECT_EQ(test::Difference(tkx::config::ConfigHead, original.substr(0, 40)), "")
        << "a refused save changes nothing";
}

TEST_F(ConfigTest, LoadNeverChangesTheFile) {
    const std::string original = MakeRecord(900);
    WriteBytes(File(), original);
    const auto before = fs::last_write_time(File());
    tkx::config::ReadConfig();
    tkx::config::ReadConfig();
    EXPECT_EQ(test::Difference(ReadBytes(File()), original), "");
    EXPECT_EQ(fs::last_write_time(File()), before);
    EXPECT_EQ(dir_.Entries(), std::vector<std::string>{"mw2prm.cfg"});
}

TEST_F(ConfigTest, ASecondSaveInTheSameRunWorks) {
    const std::string original = MakeRecord();
    WriteBytes(File(), original);
    tkx::config::ReadConfig();
    Choose(1);
    EXPECT_EQ(tkx::config::WriteConfig(), "");
    Choose(2);
    EXPECT_EQ(tkx::config::WriteConfig(), "");
    EXPECT_EQ(test::Difference(ReadBytes(File()), Patched(original, "vxn00usr")), "");
}

}  // namespace

// What another program (the game, an editor, a second TKX) does to the file while TKX is open.
struct Change {
    // Becomes the last part of the test's name, so it must be unique and hold only letters and
    // digits.
    const char* name;
    std::string (*apply)(std::string bytes);
    bool loadable;  // whether the file as changed holds a whole record
};

// The changes are applied to 900 bytes. Offset 7 lies in the head and 835 is the record's last
// byte, in the tail. Cutting to 836 drops 64 extra bytes and still leaves a whole record, while
// 100 bytes do not.
const Change Changes[] = {
    {"HeadByte", [](std::string b) { return b.replace(7, 1, "\x7f"); }, true},
    {"TailByte", [](std::string b) { return b.replace(835, 1, "\x01"); }, true},
    {"Appended", [](std::string b) { return b + "more"; }, true},
    {"CutToTheRecord", [](std::string b) { return b.substr(0, 836); }, true},
    {"TooShortNow", [](std::string b) { return b.substr(0, 100); }, false},
};

// Declared in the same namespace as Change, so that Google Test finds it by the argument's type;
// otherwise a failure would show the struct's raw bytes.
void PrintTo(const Change& change, std::ostream* out) {
    *out << change.name;
}

class ChangedWhileOpen : public ConfigTest, public ::testing::WithParamInterface<Change> {};

TEST_P(ChangedWhileOpen, NothingIsWrittenAndTheChangeIsLoaded) {
    const Change& change = GetParam();
    WriteBytes(File(), MakeRecord(900));
    tkx::config::ReadConfig();
    const std::string changed = change.apply(Patched(MakeRecord(900), "whk00usr"));
    WriteBytes(File(), changed);

    Choose(14);
    {
        const tkx::platform::IoError e = IoErrorOf("saved over another program's change",
                                                   [&] { (void)tkx::config::WriteConfig(); });
        EXPECT_EQ(e.File(), "mw2prm.cfg");
        EXPECT_EQ(e.Step(), "not saved");
        EXPECT_EQ(e.Reason().rfind("another program changed the file since it was loaded", 0), 0u)
            << e.what();
    }
    EXPECT_EQ(test::Difference(ReadBytes(File()), changed), "");
    EXPECT_EQ(dir_.Entries(), std::vector<std::string>{"mw2prm.cfg"});
    EXPECT_EQ(tkx::config::ConfigLoaded, change.loadable);

    // The next press saves the choice onto the other program's contents.
    if (change.loadable) {
        EXPECT_EQ(tkx::config::ConfigMech, "whk00usr");
        EXPECT_EQ(tkx::config::WriteConfig(), "");
        EXPECT_EQ(test::Difference(ReadBytes(File()), Patched(changed, "tbr00usr")), "");
    } else {
        EXPECT_THROW((void)tkx::config::WriteConfig(), tkx::platform::IoError);
        EXPECT_EQ(test::Difference(ReadBytes(File()), changed), "");
    }
}

INSTANTIATE_TEST_SUITE_P(ByAnotherProgram, ChangedWhileOpen, ::testing::ValuesIn(Changes),
                         [](const auto& info) { return std::string(info.param.name); });

// Inside the save, as it flushes its new file: another program's act, which the last look
// finds, or a failure of the system. Only a refusal for another program's act loads the file
// again, and only where the caller stays to save again.
struct InsideTheSave {
    const char* name;
    std::size_t otherSize;  // of the other program's file, which holds another head byte
    bool failFlush;         // the flush fails as a failing drive's does, after the editor's save
    tkx::config::AfterRefusal after;
    const char* says;  // the reason, after the file and "not saved"; the flush's step when it fails
    bool loadsAgain;
};

const InsideTheSave InsideTheSaves[] = {
    {"EditorSaved", 900, false, tkx::config::AfterRefusal::SaveAgain,
     "another program replaced the file while saving; it has been loaded again, so that saving "
     "now keeps that change",
     true},
    {"EditorSavedAShortFile", 100, false, tkx::config::AfterRefusal::SaveAgain,
     "another program replaced the file while saving; loading it again failed: cannot load: the "
     "file is 100 bytes long, expected at least 836",
     true},
    // tkx-select ends after the refusal: nothing is loaded, nor claimed.
    {"EditorSavedAndTheCallerEnds", 900, false, tkx::config::AfterRefusal::End,
     "another program replaced the file while saving", false},
    // Not another program's refusal, though it acted: the record stays as loaded.
    {"FlushFailed", 900, true, tkx::config::AfterRefusal::SaveAgain,
     "cannot flush the new file in ", false},
};

void PrintTo(const InsideTheSave& inside, std::ostream* out) {
    *out << inside.name;
}

class RefusedInsideTheSave : public ConfigTest,
                             public ::testing::WithParamInterface<InsideTheSave> {};

TEST_P(RefusedInsideTheSave, OnlyForAnotherProgramsActIsTheFileLoadedAgain) {
    const InsideTheSave& inside = GetParam();
    const std::string original = MakeRecord(836);
    WriteBytes(File(), original);
    tkx::config::ReadConfig();
    std::string other = MakeRecord(inside.otherSize, "whk00usr");
    other[0] = static_cast<char>(other[0] ^ 0x55);
    Choose(14);

    std::string says;
    {
        test::AtTheFlush at([&] {
            const int got = test::EditorSaves(File(), other);
            return got != 0 ? got : inside.failFlush ? test::DriveFailure() : 0;
        });
        says = IoErrorOf("saved over another program's file", [&] {
                   (void)tkx::config::WriteConfig(inside.after);
               }).what();
        ASSERT_TRUE(at.Met()) << "the save never flushed a new file";
    }
    if (inside.failFlush) {
        EXPECT_EQ(says.rfind(std::string("mw2prm.cfg: ") + inside.says, 0), 0u) << says;
    } else {
        EXPECT_EQ(says, std::string("mw2prm.cfg: not saved: ") + inside.says);
    }
    EXPECT_EQ(test::Difference(ReadBytes(File()), other), "") << "another program's file changed";
    EXPECT_EQ(tkx::config::MechName, "tbr00usr") << "the choice was lost";
    if (!inside.loadsAgain) {
        EXPECT_EQ(test::Difference(tkx::config::ConfigHead, original.substr(0, 40)), "")
            << "loaded again";
        return;
    }
    if (other.size() < 836) {
        EXPECT_FALSE(tkx::config::ConfigLoaded);
        return;
    }
    EXPECT_TRUE(tkx::config::ConfigLoaded);
    EXPECT_EQ(
        test::Difference(
            tkx::config::ConfigHead + tkx::config::ConfigMech + tkx::config::ConfigTail, other),
        "")
        << "the record is not the other program's file";
    // The next press saves the choice onto the other program's file.
    EXPECT_EQ(tkx::config::WriteConfig(), "");
    EXPECT_EQ(test::Difference(ReadBytes(File()), Patched(other, "tbr00usr")), "");
}

INSTANTIATE_TEST_SUITE_P(AtTheFlush, RefusedInsideTheSave, ::testing::ValuesIn(InsideTheSaves),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ConfigTest, OnlyTheMechFieldChangedIsNoConflict) {
    const std::string original = MakeRecord();
    WriteBytes(File(), original);
    tkx::config::ReadConfig();
    // The field is the one byte range the save owns; another selector may have set it.
    WriteBytes(File(), Patched(original, "nva00usr"));
    Choose(14);
    EXPECT_EQ(tkx::config::WriteConfig(), "");
    EXPECT_EQ(test::Difference(ReadBytes(File()), Patched(original, "tbr00usr")), "");
}

TEST_F(ConfigTest, FileGoneSinceTheLoadIsReportedAndNotMade) {
    const std::string original = MakeRecord();
    WriteBytes(File(), original);
    tkx::config::ReadConfig();
    fs::rename(File(), dir_ / "moved.cfg");
    Choose(14);
    {
        const tkx::platform::IoError e =
            IoErrorOf("saved a file that is gone", [&] { (void)tkx::config::WriteConfig(); });
        EXPECT_EQ(std::string(e.what()),
                  "mw2prm.cfg: not saved: the file was removed or renamed since it was loaded");
    }
    EXPECT_EQ(dir_.Entries(), std::vector<std::string>{"moved.cfg"});
    EXPECT_TRUE(boxes_.empty());

    // Back again as it was: the press saves.
    fs::rename(dir_ / "moved.cfg", File());
    EXPECT_EQ(tkx::config::WriteConfig(), "");
    EXPECT_EQ(test::Difference(ReadBytes(File()), Patched(original, "tbr00usr")), "");
}

TEST_F(ConfigTest, FilesOverTheLimitAreRefusedWithTheirSize) {
    // Up to the limit, a file loads and saves whole.
    const std::string largest = MakeRecord(tkx::platform::MaxFileBytes);
    WriteBytes(File(), largest);
    tkx::config::ReadConfig();
    Choose(23);
    EXPECT_EQ(tkx::config::WriteConfig(), "");
    EXPECT_EQ(test::Difference(ReadBytes(File()), Patched(largest, "bhm00usr")), "");

    WriteBytes(File(), MakeRecord(tkx::platform::MaxFileBytes + 1));
    {
        const tkx::platform::IoError e =
            IoErrorOf("loaded a file over the limit", [&] { tkx::config::ReadConfig(); });
        EXPECT_EQ(std::string(e.what()),
                  "mw2prm.cfg: cannot read: the file is 1048577 bytes long; TKX reads files of up "
                  "to 1048576 bytes");
    }
    EXPECT_FALSE(tkx::config::ConfigLoaded);
}

// What a save cut short by a kill can leave beside the file, and what the next load does with
// it: the program's own dead copy goes without a word; anything else under such a name stays,
// and is named in the error report; a name that is not the program's is never touched, whatever
// it holds; a copy that a running save holds is let be, without a word.
struct Leftover {
    const char* name;
    const char8_t* entry;                       // beside mw2prm.cfg
    std::string (*contents)(std::string file);  // from the file as it is loaded
    enum { Removed, Named, Untouched } outcome;
    bool live = false;  // held by a save that still runs
};

std::string Same(std::string f) {
    return f;
}
std::string AnotherMech(std::string f) {
    return Patched(f, "tbr00usr");
}

const Leftover Leftovers[] = {
    {"NewFileWhole", u8".mw2prm.cfg.tkx-new-Ab12Cd34", AnotherMech, Leftover::Removed},
    {"OldFileWhole", u8".mw2prm.cfg.tkx-new-00000000", Same, Leftover::Removed},
    {"OldFileMovedAside", u8".mw2prm.cfg.tkx-old-Ab12Cd34", Same, Leftover::Removed},
    {"CutInTheTail", u8".mw2prm.cfg.tkx-new-zzzzzzzz",
     [](std::string f) { return Patched(f, "tbr00usr").substr(0, 500); }, Leftover::Removed},
    {"CutInTheField", u8".mw2prm.cfg.tkx-new-Q1w2E3r4",
     [](std::string f) { return f.substr(0, 44); }, Leftover::Removed},
    {"Empty", u8".mw2prm.cfg.tkx-new-aaaaaaaa", [](std::string) { return std::string(); },
     Leftover::Removed},
    // The file's name as copied from the game's CD.
    {"OtherSpelling", u8".MW2PRM.CFG.tkx-new-Ab12Cd34", AnotherMech, Leftover::Removed},
    // An editor's file that came in at the replacement, or an older version of the game's.
    {"HeadDiffers", u8".mw2prm.cfg.tkx-new-Ab12Cd34",
     [](std::string f) { return f.replace(3, 1, "!"); }, Leftover::Named},
    {"TailDiffers", u8".mw2prm.cfg.tkx-new-Ab12Cd34",
     [](std::string f) { return f.replace(800, 1, "!"); }, Leftover::Named},
    {"Longer", u8".mw2prm.cfg.tkx-new-Ab12Cd34", [](std::string f) { return f + "x"; },
     Leftover::Named},
    // A running save's copies: its new file, and the old one where it is moved aside.
    {"RunningSavesNewFile", u8".mw2prm.cfg.tkx-new-Ab12Cd34", AnotherMech, Leftover::Untouched,
     true},
    {"RunningSavesOldFile", u8".mw2prm.cfg.tkx-old-Ab12Cd34", Same, Leftover::Untouched, true},
    // A player's own files, and names the save never makes: never looked at.
    {"PlayersBackup", u8".mw2prm.cfg.backup", Same, Leftover::Untouched},
    {"PlayersBackupOfAnotherMech", u8".mw2prm.cfg.before", AnotherMech, Leftover::Untouched},
    {"SixLetters", u8".mw2prm.cfg.Ab12Cd", Same, Leftover::Untouched},
    {"ShortId", u8".mw2prm.cfg.tkx-new-Ab12Cd3", Same, Leftover::Untouched},
    {"OtherWord", u8".mw2prm.cfg.tkx-cpy-Ab12Cd34", Same, Leftover::Untouched},
    {"OtherLetters", u8".mw2prm.cfg.tkx-new-Ab-2Cd34", Same, Leftover::Untouched},
    {"NotHidden", u8"mw2prm.cfg.tkx-new-Ab12Cd34", Same, Leftover::Untouched},
    {"OtherFile", u8".mw2prm.cfh.tkx-new-Ab12Cd34", Same, Leftover::Untouched},
    // Letters beyond ASCII, whose low byte is an ASCII letter where a name is of wide characters
    // (Windows): U+0141 for 'A' in the id, U+016D for 'm' in the file's name.
    {"IdBeyondAscii", u8".mw2prm.cfg.tkx-new-\u0141b12Cd34", Same, Leftover::Untouched},
    {"NameBeyondAscii", u8".\u016dw2prm.cfg.tkx-new-Ab12Cd34", AnotherMech, Leftover::Untouched},
};

void PrintTo(const Leftover& leftover, std::ostream* out) {
    *out << leftover.name;
}

class LeftBySaveCutShort : public ConfigTest, public ::testing::WithParamInterface<Leftover> {};

TEST_P(LeftBySaveCutShort, OwnDeadCopyGoesAndAnyOtherIsNamed) {
    const Leftover& leftover = GetParam();
    const std::string original = MakeRecord(900);
    WriteBytes(File(), original);
    const std::string copy = leftover.contents(original);
    const fs::path entry = dir_ / fs::path(leftover.entry);
    WriteBytes(entry, copy);
    std::optional<test::HeldLikeASave> save;
    if (leftover.live) save.emplace(entry);

    tkx::config::ReadConfig();
    EXPECT_TRUE(tkx::config::ConfigLoaded);
    EXPECT_EQ(test::Difference(ReadBytes(File()), original), "");
    if (leftover.outcome == Leftover::Removed) {
        EXPECT_EQ(dir_.Entries(), std::vector<std::string>{"mw2prm.cfg"});
        EXPECT_TRUE(boxes_.empty()) << boxes_[0].text;
        return;
    }
    EXPECT_EQ(test::Difference(ReadBytes(entry), copy), "") << "another program's file was changed";
    if (leftover.outcome == Leftover::Untouched) {
        EXPECT_TRUE(boxes_.empty()) << boxes_[0].text;
        return;
    }
    ASSERT_EQ(boxes_.size(), 1u);
    const std::u8string path = (fs::canonical(dir_.Path()) / fs::path(leftover.entry)).u8string();
    const std::string named = '"' + std::string(path.begin(), path.end()) + '"';
    EXPECT_EQ(boxes_[0].text.rfind("mw2prm.cfg: left alone " + named + ": ", 0), 0u)
        << boxes_[0].text;
    EXPECT_EQ(boxes_[0].flags, tkx::platform::StopIcon);
}

INSTANTIATE_TEST_SUITE_P(AtTheNextLoad, LeftBySaveCutShort, ::testing::ValuesIn(Leftovers),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ConfigTest, SeveralLeftoversAreSweptAndTheOthersNamedInOneReport) {
    const std::string original = MakeRecord();
    WriteBytes(File(), original);
    WriteBytes(dir_ / ".mw2prm.cfg.tkx-new-AAAAAAAA", Patched(original, "tbr00usr"));
    WriteBytes(dir_ / ".mw2prm.cfg.tkx-new-BBBBBBBB", "someone else's");
    WriteBytes(dir_ / ".mw2prm.cfg.tkx-new-CCCCCCCC", original + "!");
    fs::create_directory(dir_ / ".mw2prm.cfg.tkx-new-DDDDDDDD");

    tkx::config::ReadConfig();
    const std::vector<std::string> others = {".mw2prm.cfg.tkx-new-BBBBBBBB",
                                             ".mw2prm.cfg.tkx-new-CCCCCCCC",
                                             ".mw2prm.cfg.tkx-new-DDDDDDDD"};
    std::vector<std::string> entries = others;
    entries.push_back("mw2prm.cfg");
    EXPECT_EQ(dir_.Entries(), entries);
    ASSERT_EQ(boxes_.size(), 1u);
    for (const std::string& other : others) {
        EXPECT_NE(boxes_[0].text.find((fs::canonical(dir_.Path()) / other).string() + '"'),
                  std::string::npos)
            << other << " is not named in: " << boxes_[0].text;
        if (::testing::Test::HasFailure()) break;
    }
    // Said once: a second load says it again, since the files are still there.
    boxes_.clear();
    tkx::config::ReadConfig();
    EXPECT_EQ(boxes_.size(), 1u);
}

// However many there are, the report names the first three and counts the rest: its box fits
// on any screen, and the sweep reads none of them whole.
TEST_F(ConfigTest, ReportOfManyLeftoversStaysShort) {
    const std::string original = MakeRecord();
    WriteBytes(File(), original);
    int made = 0;
    for (const int count : {100, 10000}) {
        SCOPED_TRACE(std::to_string(count) + " copies");
        for (; made < count; ++made) {
            char id[16];
            std::snprintf(id, sizeof id, "x%07d", made);
            WriteBytes(dir_ / (std::string(".mw2prm.cfg.tkx-new-") + id), "someone else's");
        }
        boxes_.clear();
        tkx::config::ReadConfig();
        ASSERT_EQ(boxes_.size(), 1u);
        const std::string& text = boxes_[0].text;
        EXPECT_NE(text.find(" and " + std::to_string(count - 3) + " more: "), std::string::npos)
            << text;
        EXPECT_LT(text.size(), 1000u) << text;
        EXPECT_EQ(dir_.Entries().size(), static_cast<std::size_t>(count) + 1);
        if (::testing::Test::HasFailure()) break;
    }
}

// A kill between the two renames of a replacement that has no exchange (Windows) leaves the
// name empty, with the old file and the new one of that one save beside it, whole. The next
// start gives the new one the name back, and the sweep takes the old one; anything else is
// left as it is and the file is reported missing. Linux's replacement never leaves the name
// empty: there a load never makes a file under the name.
struct CutShort {
    const char* name;
    std::vector<std::pair<const char*, std::string>> copies;
    const char* restored;  // the field loaded where the system's replacement takes two renames
    const char* as = "mw2prm.cfg";
    bool live = false;  // the new copy is held by a save that still runs
};

void PrintTo(const CutShort& cut, std::ostream* out) {
    *out << cut.name;
}

class ReplacementCutShort : public ConfigTest, public ::testing::WithParamInterface<CutShort> {};

TEST_P(ReplacementCutShort, NewCopyTakesTheNameBackOnlyFromOneDeadSave) {
    const CutShort& cut = GetParam();
    for (const auto& [name, bytes] : cut.copies) WriteBytes(dir_ / name, bytes);
    std::optional<test::HeldLikeASave> save;
    if (cut.live) save.emplace(dir_ / cut.copies.front().first);
    const std::vector<std::string> before = dir_.Entries();
    const std::optional<int> ended = EndStatus([] { tkx::config::ReadConfig(); });
#ifdef _WIN32
    const char* restored = cut.restored;
#else
    const char* restored = nullptr;
#endif
    if (restored == nullptr) {
        EXPECT_EQ(ended, 0);
        ExpectMissingFileBox();
        EXPECT_EQ(dir_.Entries(), before) << "a copy was moved or removed";
        return;
    }
    EXPECT_EQ(ended, std::nullopt);
    EXPECT_TRUE(tkx::config::ConfigLoaded);
    EXPECT_EQ(tkx::config::ConfigMech, restored);
    EXPECT_TRUE(boxes_.empty()) << boxes_[0].text;
    EXPECT_EQ(dir_.Entries(), std::vector<std::string>{cut.as});
}

const CutShort CutsShort[] = {
    {"NewAndOldOfOneSave",
     {{".mw2prm.cfg.tkx-new-Aa1Bb2Cc", MakeRecord(836, "tbr00usr")},
      {".mw2prm.cfg.tkx-old-Aa1Bb2Cc", MakeRecord(836, "frm00usr")}},
     "tbr00usr"},
    {"CopiedFromTheCd",
     {{".MW2PRM.CFG.tkx-new-Aa1Bb2Cc", MakeRecord(836, "tbr00usr")},
      {".MW2PRM.CFG.tkx-old-Aa1Bb2Cc", MakeRecord(836, "frm00usr")}},
     "tbr00usr",
     "MW2PRM.CFG"},
    // Left by one save cut short, then the file removed by the player: it stays removed.
    {"NewAlone", {{".mw2prm.cfg.tkx-new-Aa1Bb2Cc", MakeRecord(900, "tbr00usr")}}, nullptr},
    {"OldAlone", {{".mw2prm.cfg.tkx-old-Aa1Bb2Cc", MakeRecord(900, "frm00usr")}}, nullptr},
    {"TwoSaves",
     {{".mw2prm.cfg.tkx-new-Aa1Bb2Cc", MakeRecord(836, "tbr00usr")},
      {".mw2prm.cfg.tkx-old-Zz9Yy8Xx", MakeRecord(836, "frm00usr")}},
     nullptr},
    {"OtherBytesOutsideTheField",
     {{".mw2prm.cfg.tkx-new-Aa1Bb2Cc", MakeRecord(837, "tbr00usr")},
      {".mw2prm.cfg.tkx-old-Aa1Bb2Cc", MakeRecord(836, "frm00usr")}},
     nullptr},
    {"TooShortForARecord",
     {{".mw2prm.cfg.tkx-new-Aa1Bb2Cc", MakeRecord(836).substr(0, 500)},
      {".mw2prm.cfg.tkx-old-Aa1Bb2Cc", MakeRecord(836).substr(0, 500)}},
     nullptr},
    {"PlayersBackups",
     {{".mw2prm.cfg.backup", MakeRecord(836, "tbr00usr")},
      {".mw2prm.cfg.before", MakeRecord(836, "frm00usr")}},
     nullptr},
    {"SaveStillRunning",
     {{".mw2prm.cfg.tkx-new-Aa1Bb2Cc", MakeRecord(836, "tbr00usr")},
      {".mw2prm.cfg.tkx-old-Aa1Bb2Cc", MakeRecord(836, "frm00usr")}},
     nullptr,
     "mw2prm.cfg",
     true},
};

INSTANTIATE_TEST_SUITE_P(AtTheNextStart, ReplacementCutShort, ::testing::ValuesIn(CutsShort),
                         [](const auto& info) { return std::string(info.param.name); });
