// tkx-select on Windows: a file made read-only with attrib, as a user would.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SelectToolFixture.h"

namespace {

using test::MakeRecord;
using test::Patched;
using test::ReadBytes;
using test::RunResult;
using test::SelectTool;
using test::WriteBytes;

TEST_F(SelectTool, AttribReadOnlyIsRefusedUntilLifted) {
    const std::string original = MakeRecord();
    WriteBytes(File(), original);
    ASSERT_EQ(test::Run({"attrib", "+r", File().string()}).status, 0);

    const RunResult refused = Tool({"set", "14"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err.rfind("tkx-select: mw2prm.cfg: cannot open for writing: ", 0), 0u)
        << refused.err;
    EXPECT_EQ(ReadBytes(File()), original);
    EXPECT_EQ(dir_.Entries(), std::vector<std::string>{"mw2prm.cfg"});

    ASSERT_EQ(test::Run({"attrib", "-r", File().string()}).status, 0);
    const RunResult saved = Tool({"set", "14"});
    EXPECT_EQ(saved.status, 0) << saved.err;
    EXPECT_EQ(ReadBytes(File()), Patched(original, 14));
}

TEST_F(SelectTool, UpperCaseFileIsPatchedAndKeepsItsName) {
    const std::filesystem::path upper = dir_ / "MW2PRM.CFG";
    const std::string original = MakeRecord();
    WriteBytes(upper, original);

    const RunResult set = Tool({"set", "14"});
    EXPECT_EQ(set.status, 0) << set.err;
    EXPECT_EQ(Tool({"show"}).out, test::Row(14));
    EXPECT_EQ(ReadBytes(upper), Patched(original, 14));
    EXPECT_EQ(dir_.Entries(), std::vector<std::string>{"MW2PRM.CFG"});

    // Messages name it as the folder spells it.
    ASSERT_EQ(test::Run({"attrib", "+r", upper.string()}).status, 0);
    const RunResult refused = Tool({"set", "0"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err.rfind("tkx-select: MW2PRM.CFG: cannot open for writing: ", 0), 0u)
        << refused.err;
    ASSERT_EQ(test::Run({"attrib", "-r", upper.string()}).status, 0);
    EXPECT_EQ(ReadBytes(upper), Patched(original, 14));
}

}  // namespace
