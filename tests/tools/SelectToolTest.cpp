// tkx-select run as a user would run it, on fixtures made here.

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "SelectToolFixture.h"

namespace {

using test::MakeRecord;
using test::Patched;
using test::ReadBytes;
using test::Row;
using test::RunResult;
using test::SelectTool;
using test::WriteBytes;
namespace fs = std::filesystem;

// The expected text is built from Row in index order and compared whole, so a missing, extra,
// changed or reordered row fails.
TEST_F(SelectTool, ListIsTheCatalogueInOrder) {
    std::string expected;
    for (std::size_t i = 0; i < test::ExpectedMechs.size(); ++i) expected += Row(i);
    const RunResult r = Tool({"list"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, expected);
    EXPECT_EQ(r.err, "");
}

// Each spelling starts again from the same original record, so no row can pass on what the row
// before it saved. "show" then reads the file that "set" wrote, which checks the round trip as
// well as the bytes.
TEST_F(SelectTool, SetByIndexCodeOrNameThenShow) {
    const struct {
        std::string mech;
        std::size_t index;
    } cases[] = {
        {"14", 14},          {"tbr", 14},         {"TBR", 14},
        {"timber wolf", 14}, {"TIMBER WOLF", 14}, {"0", 0},
        {"00", 0},           {"frm", 0},          {"firemoth", 0},
        {"23", 23},          {"bhm", 23},         {"stone rhino", 23},
        {"incubus", 2},      {"vxn", 2},          {"Warhammer iic", 17},
        {"GRIZZLY", 12},     {"GRZ", 12},         {"NAGA", 16},
        {"NGA", 16},
    };
    // One byte more than the 836 the tool asks for, so the comparison with Patched also covers a
    // byte beyond the shortest record.
    const std::string original = MakeRecord(837);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mech);
        WriteBytes(File(), original);
        const RunResult set = Tool({"set", c.mech});
        EXPECT_EQ(set.status, 0) << set.err;
        EXPECT_EQ(set.out, Row(c.index));
        EXPECT_EQ(test::Difference(ReadBytes(File()), Patched(original, c.index)), "");

        const RunResult show = Tool({"show"});
        EXPECT_EQ(show.status, 0) << show.err;
        EXPECT_EQ(show.out, Row(c.index));
        if (::testing::Test::HasFailure()) break;
    }
    EXPECT_EQ(dir_.Entries(), std::vector<std::string>{"mw2prm.cfg"});
}

TEST_F(SelectTool, ShowEscapesAFieldThatNamesNoMech) {
    // The first field is given its length of 8 because the NUL in it would otherwise end the
    // literal after "ab". Its backslash is shown as \x5c, which keeps it apart from the
    // backslashes of the escapes. In the last field a leading space shifts the code by one, so it
    // names no 'Mech, yet it is printed as it stands.
    const struct {
        std::string field;
        std::string shown;
    } cases[] = {
        {std::string("ab\0\tc\\\xff\x1a", 8), "ab\\x00\\x09c\\x5c\\xff\\x1a"},
        // DEL is a control character too; the tilde just below it is printable.
        {"frm\x7f~usr", "frm\\x7f~usr"},
        {" tbr00us", " tbr00us"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        WriteBytes(File(), MakeRecord(836, c.field));
        const RunResult r = Tool({"show"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "unknown\t" + c.shown + "\n");
        if (::testing::Test::HasFailure()) break;
    }
}

TEST_F(SelectTool, HelpAndVersion) {
    const RunResult help = Tool({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("Usage: tkx-select", 0), 0u) << help.out;
    // The other spellings of a help option, as each system's programs take them.
#ifdef _WIN32
    const std::string others[] = {"-h", "/?", "/h", "/help", "-?", "/H", "/Help", "--HELP", "-H"};
#else
    const std::string others[] = {"-h"};
#endif
    for (const std::string& other : others) {
        const RunResult r = Tool({other});
        ASSERT_TRUE(r.status == 0 && r.out == help.out && r.err.empty())
            << other << " gives status " << r.status << ", " << r.err << r.out;
    }
    const RunResult version = Tool({"--version"});
    EXPECT_EQ(version.status, 0);
    // regex_match must cover the whole output, so anything before the name or after the one line
    // end fails.
    EXPECT_TRUE(std::regex_match(version.out, std::regex("tkx-select [0-9]+\\.[0-9]+\\.[0-9]+\n")))
        << version.out;
}

TEST_F(SelectTool, MissingFileOrFolderExitsOneAndCreatesNothing) {
    for (const std::string command : {"show", "set"}) {
        SCOPED_TRACE(command);
        std::vector<std::string> args = {command};
        // "set" gets a valid 'Mech so that the missing file is the one thing wrong; without it the
        // tool could stop at its arguments instead.
        if (command == "set") args.push_back("14");
        const RunResult r = Tool(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "tkx-select: File \"mw2prm.cfg\" not found!\n");
        EXPECT_EQ(r.out, "");
        if (::testing::Test::HasFailure()) break;
    }
    EXPECT_TRUE(dir_.Entries().empty());

    const fs::path nowhere = dir_ / "nowhere";
    const RunResult r = test::Run({TKX_SELECT, "-C", nowhere.string(), "set", "14"});
    EXPECT_EQ(r.status, 1);
    // Just the start is compared, because the reason after it is the system's own text and differs
    // between systems.
    EXPECT_EQ(
        r.err.rfind("tkx-select: " + nowhere.string() + ": cannot change to this folder: ", 0), 0u)
        << r.err;
    EXPECT_FALSE(fs::exists(nowhere));
}

TEST_F(SelectTool, FolderNamedLikeTheFileCountsAsMissing) {
    fs::create_directory(File());
    const RunResult r = Tool({"set", "14"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "tkx-select: File \"mw2prm.cfg\" not found!\n");
    // Still a folder and still empty: the tool has neither replaced it nor put anything inside.
    EXPECT_TRUE(fs::is_empty(File()));
}

TEST_F(SelectTool, WrongSizesAreRefusedAndLeftAlone) {
    // The sizes sit at edges: an empty file, one byte for the singular "1 byte" in the message, 47
    // and 48 around the end of the 8-byte field that starts at offset 40, and 835, one short of
    // the least size accepted.
    for (const std::size_t size : {0u, 1u, 47u, 48u, 835u}) {
        SCOPED_TRACE(size);
        const std::string original = MakeRecord(size);
        WriteBytes(File(), original);
        for (const auto& args : {std::vector<std::string>{"show"}, {"set", "14"}}) {
            const RunResult r = Tool(args);
            EXPECT_EQ(r.status, 1);
            EXPECT_NE(r.err.find("is " + std::to_string(size) + (size == 1 ? " byte" : " bytes") +
                                 " long, expected at least 836"),
                      std::string::npos)
                << r.err;
            if (::testing::Test::HasFailure()) break;
        }
        EXPECT_EQ(test::Difference(ReadBytes(File()), original), "");
        if (::testing::Test::HasFailure()) break;
    }
}

}  // namespace
