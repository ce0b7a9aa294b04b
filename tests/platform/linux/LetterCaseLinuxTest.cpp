// The load and the save in process, where the folder holds the file under other spellings than
// "mw2prm.cfg": on a file system that keeps letter case apart, as most POSIX ones do.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "ConfigFixture.h"
#include "IoError.h"
#include "LetterCases.h"

namespace {

using test::ConfigTest;
using test::LetterCase;
using test::LetterCaseFolder;
using test::MakeRecord;
using test::Outcome;
using test::ReadBytes;
using test::WriteBytes;
namespace fs = std::filesystem;

// Runs ReadConfig and WriteConfig in process on folders that hold the file under various
// spellings, and checks which name is loaded, saved or reported. The parameterised test builds a
// folder from each table row, then follows the row's outcome: a patched save, a refusal, or a
// program end for a missing file. The two plain tests cover error names and a rename between
// loads. The calls share the state in tkx::config, so a save depends on how the load before it
// went.
class LetterCaseLoad : public ConfigTest, public ::testing::WithParamInterface<LetterCase> {};

TEST_P(LetterCaseLoad, FindsTheOneSpellingAndSavesUnderIt) {
    const LetterCase& row = GetParam();
    const LetterCaseFolder folder(dir_.Path(), row);

    switch (row.outcome) {
        case Outcome::Patched:
            tkx::config::ReadConfig();
            EXPECT_EQ(tkx::config::ConfigFile, fs::path(row.patched));
            EXPECT_TRUE(tkx::config::ConfigLoaded);
            Choose(14);
            EXPECT_EQ(tkx::config::WriteConfig(), "");
            folder.ExpectOnlyPatched(row.patched, "tbr00usr");
            EXPECT_TRUE(boxes_.empty());
            break;
        // The braces end the scope of e here; without them the jump to the next case would cross
        // its initialisation and not compile.
        case Outcome::Refused: {
            const tkx::platform::IoError e =
                IoErrorOf("loaded one of several spellings", [&] { tkx::config::ReadConfig(); });
            EXPECT_EQ(std::string(e.what()), test::RefusalText(row.named));
        }
            EXPECT_FALSE(tkx::config::ConfigLoaded);
            // With a 'Mech chosen, the save's refusal can't be put down to a missing choice.
            Choose(14);
            EXPECT_THROW((void)tkx::config::WriteConfig(), tkx::platform::IoError);
            folder.ExpectUnchanged();
            EXPECT_TRUE(boxes_.empty());
            break;
        case Outcome::Missing:
            // The load has to end the program with status 0; an empty optional compares unequal to
            // 0 and fails.
            EXPECT_EQ(EndStatus([] { tkx::config::ReadConfig(); }), std::optional<int>(0))
                << "carried on without a file";
            ExpectMissingFileBox();
            EXPECT_FALSE(tkx::config::ConfigLoaded);
            folder.ExpectUnchanged();
            break;
    }
}

// The titles become test names, so each must be unique and hold only characters GoogleTest
// accepts.
INSTANTIATE_TEST_SUITE_P(Spellings, LetterCaseLoad, ::testing::ValuesIn(test::LetterCases),
                         [](const auto& info) { return std::string(info.param.title); });

TEST_F(ConfigTest, MessagesNameTheSpellingFound) {
    // Too short to load, then loaded and refused at the save: both name MW2PRM.CFG.
    const fs::path upper = dir_ / "MW2PRM.CFG";
    WriteBytes(upper, MakeRecord(47));
    {
        const tkx::platform::IoError e =
            IoErrorOf("loaded a short file", [&] { tkx::config::ReadConfig(); });
        EXPECT_EQ(e.File(), "MW2PRM.CFG") << e.what();
    }
    Choose(14);
    {
        const tkx::platform::IoError e =
            IoErrorOf("saved after a failed load", [&] { (void)tkx::config::WriteConfig(); });
        EXPECT_EQ(e.File(), "MW2PRM.CFG") << e.what();
    }

    // A full record now loads, which leaves the choice of -1 as the reason for the next refusal.
    WriteBytes(upper, MakeRecord());
    tkx::config::ReadConfig();
    Choose(-1);
    {
        const tkx::platform::IoError e =
            IoErrorOf("saved without a 'Mech", [&] { (void)tkx::config::WriteConfig(); });
        EXPECT_EQ(e.File(), "MW2PRM.CFG") << e.what();
    }
    EXPECT_EQ(dir_.Entries(), std::vector<std::string>{"MW2PRM.CFG"});
}

TEST_F(ConfigTest, SpellingIsFoundAgainAtEachLoad) {
    // Renamed while the program is not looking: the next load follows the file.
    const std::string original = MakeRecord();
    WriteBytes(dir_ / "MW2PRM.CFG", original);
    tkx::config::ReadConfig();
    EXPECT_EQ(tkx::config::ConfigFile, "MW2PRM.CFG");
    fs::rename(dir_ / "MW2PRM.CFG", dir_ / "Mw2Prm.Cfg");
    // Where case matters, a load that reused the name in ConfigFile would look for MW2PRM.CFG,
    // which is gone.
    tkx::config::ReadConfig();
    EXPECT_EQ(tkx::config::ConfigFile, "Mw2Prm.Cfg");
    Choose(14);
    EXPECT_EQ(tkx::config::WriteConfig(), "");
    EXPECT_EQ(test::Difference(ReadBytes(dir_ / "Mw2Prm.Cfg"), test::Patched(original, "tbr00usr")),
              "");
    // A save under the earlier spelling would show up as a second entry.
    EXPECT_EQ(dir_.Entries(), std::vector<std::string>{"Mw2Prm.Cfg"});
}

}  // namespace
