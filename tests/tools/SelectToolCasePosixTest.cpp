// tkx-select in folders that hold the file under other spellings than "mw2prm.cfg".

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "LetterCases.h"
#include "PosixSupport.h"
#include "SelectToolFixture.h"

namespace {

using test::LetterCase;
using test::LetterCaseFolder;
using test::MakeRecord;
using test::Outcome;
using test::ReadBytes;
using test::Row;
using test::RunResult;
using test::SelectTool;
using test::WriteBytes;
namespace fs = std::filesystem;

// Each LetterCase row runs the body once, with the row from GetParam() and a scratch folder from
// the SelectTool fixture.
class LetterCaseTool : public SelectTool, public ::testing::WithParamInterface<LetterCase> {};

TEST_P(LetterCaseTool, ShowAndSetUseTheOneSpelling) {
    const LetterCase& row = GetParam();
    const LetterCaseFolder folder(dir_.Path(), row);
    // The order matters: show runs while the file is still as the folder was set up, so it must
    // report row 0 where set then reports row 14. The later show in the Patched case proves that
    // the choice reached the file.
    const RunResult shown = Tool({"show"});
    const RunResult set = Tool({"set", "tbr"});

    switch (row.outcome) {
        case Outcome::Patched:
            EXPECT_EQ(shown.status, 0) << shown.err;
            EXPECT_EQ(shown.out, Row(0));  // the fixtures name the Firemoth
            EXPECT_EQ(set.status, 0) << set.err;
            EXPECT_EQ(set.out, Row(14));
            EXPECT_EQ(Tool({"show"}).out, Row(14));
            folder.ExpectOnlyPatched(row.patched, "tbr00usr");
            break;
        case Outcome::Refused:
            // Both commands must fail alike, so one loop checks the two results taken above.
            for (const RunResult& r : {shown, set}) {
                EXPECT_EQ(r.status, 1);
                EXPECT_EQ(r.out, "");
                EXPECT_EQ(r.err, "tkx-select: " + test::RefusalText(row.named) + '\n');
                // This break leaves only the for loop, not the switch, so the folder is still
                // compared after a failed check.
                if (::testing::Test::HasFailure()) break;
            }
            folder.ExpectUnchanged();
            break;
        case Outcome::Missing:
            for (const RunResult& r : {shown, set}) {
                EXPECT_EQ(r.status, 1);
                EXPECT_EQ(r.err, "tkx-select: File \"mw2prm.cfg\" not found!\n");
                if (::testing::Test::HasFailure()) break;
            }
            folder.ExpectUnchanged();
            break;
    }
}

// The title becomes the end of the test's name, so each must be unique and made of letters, digits
// or underscores, as GoogleTest requires.
INSTANTIATE_TEST_SUITE_P(Spellings, LetterCaseTool, ::testing::ValuesIn(test::LetterCases),
                         [](const auto& info) { return std::string(info.param.title); });

// As a user whom permission bits stop, even when the tests run as root.
class LetterCaseUnprivileged : public SelectTool {
  protected:
    // Only root needs another user and setpriv, because permission bits already stop everyone
    // else. A FAIL or GTEST_SKIP in SetUp keeps the test body from running.
    void SetUp() override {
        if (::geteuid() == 0 && test::Unable(test::Ability::OtherUsers)) return;
        if (::geteuid() == 0 && !test::HaveProgram("setpriv")) {
            if (test::InCi()) FAIL() << "setpriv (util-linux) is needed to test permissions";
            GTEST_SKIP() << "install util-linux's setpriv to test permissions as root";
        }
    }
    RunResult ToolAsUser(std::vector<std::string> args) const {
        return test::Run(test::AsUnprivileged(Command(args)));
    }
};

TEST_F(LetterCaseUnprivileged, ReadOnlyFileIsRefusedByTheSpellingFound) {
    // Everyone may create and rename in the folder, which leaves the file's own mode 0444 as the
    // obstacle under test.
    ASSERT_EQ(::chmod(dir_.Path().c_str(), 0777), 0);
    const fs::path upper = dir_ / "MW2PRM.CFG";
    const std::string original = MakeRecord();
    WriteBytes(upper, original);
    ASSERT_EQ(::chmod(upper.c_str(), 0444), 0);

    const RunResult r = ToolAsUser({"set", "14"});
    EXPECT_EQ(r.status, 1);
    // Searching backwards from position 0 can match only at the start, so this checks a prefix and
    // leaves the rest of the message open.
    EXPECT_EQ(r.err.rfind("tkx-select: MW2PRM.CFG: cannot open for writing: Permission denied", 0),
              0u)
        << r.err;
    EXPECT_EQ(test::Difference(ReadBytes(upper), original), "");
    // A single entry shows that the refused save left neither a temporary copy nor a second file
    // under the usual spelling.
    EXPECT_EQ(dir_.Entries(), std::vector<std::string>{"MW2PRM.CFG"});
}

TEST_F(LetterCaseUnprivileged, FolderThatCannotBeListed) {
    // Searchable but not readable: the exact name still opens; another spelling cannot be looked
    // for, and that is said rather than taken for a missing file.
    const std::string original = MakeRecord();
    WriteBytes(File(), original);
    ASSERT_EQ(::chmod(File().c_str(), 0666), 0);
    // With search permission alone, a known name can be opened but no entry can be created, so
    // this set has to succeed without a new file beside the old one.
    ASSERT_EQ(::chmod(dir_.Path().c_str(), 0111), 0);

    const RunResult exact = ToolAsUser({"set", "14"});
    EXPECT_EQ(exact.status, 0) << exact.err;

    // Renamed by the test's own user, who needs write permission for it as anyone but root does.
    ASSERT_EQ(::chmod(dir_.Path().c_str(), 0311), 0);
    ASSERT_EQ(::rename(File().c_str(), (dir_ / "MW2PRM.CFG").c_str()), 0);
    ASSERT_EQ(::chmod(dir_.Path().c_str(), 0111), 0);
    // Index 23 differs from the 14 saved before: had this run written anything, the comparison
    // with Patched(original, 14) below would fail.
    const RunResult upper = ToolAsUser({"set", "23"});
    EXPECT_EQ(upper.status, 1);
    EXPECT_EQ(
        upper.err,
        "tkx-select: mw2prm.cfg: cannot look for it in the folder \".\": Permission denied\n");

    // Entries() has to read the folder, which mode 0111 denies to an owner who is not root.
    ASSERT_EQ(::chmod(dir_.Path().c_str(), 0700), 0);
    EXPECT_EQ(test::Difference(ReadBytes(dir_ / "MW2PRM.CFG"), test::Patched(original, 14)), "");
    EXPECT_EQ(dir_.Entries(), std::vector<std::string>{"MW2PRM.CFG"});
}

}  // namespace
