// How often a load lists the game file's folder, in an strace of a real tkx-select run: once, for
// the look-up in any letter case and the sweep of a cut save's copies both; the folder a link
// leads to is listed for the sweep, and the link's own folder is not swept.

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <string>
#include <vector>

#include "PosixSupport.h"
#include "SelectToolFixture.h"
#include "Strace.h"

namespace {

using test::MakeRecord;
using test::ReadBytes;
using test::RunResult;
using test::SelectTool;
using test::WriteBytes;
namespace fs = std::filesystem;

struct Layout {
    const char* title;
    const char* file;                // the game file's name in the folder
    const char* target;              // where that is a link, what it leads to; else empty
    std::vector<const char*> swept;  // copies that hold nothing the file does not, beside it
    std::vector<const char*> kept;   // the same, beside a link to it
    bool elsewhere = false;          // the file in a folder of its own below
};

void PrintTo(const Layout& layout, std::ostream* out) {
    *out << layout.title;
}

const Layout Layouts[] = {
    {"Exact", "mw2prm.cfg", "", {".mw2prm.cfg.tkx-new-Ab12Cd34"}, {}},
    {"OtherSpelling", "MW2PRM.CFG", "", {".MW2PRM.CFG.tkx-new-Ab12Cd34"}, {}},
    {"LinkInTheFolder", "mw2prm.cfg", "real.cfg", {".real.cfg.tkx-new-Ab12Cd34"}, {}},
    {"LinkIntoAnotherFolder",
     "mw2prm.cfg",
     "elsewhere/real.cfg",
     {"elsewhere/.real.cfg.tkx-old-Ab12Cd34"},
     {".mw2prm.cfg.tkx-new-Ab12Cd34", ".real.cfg.tkx-new-Zz9Yy8Xx"},
     true},
};

// The folders listed, each with how many times: the reads of its entries that found some.
std::map<std::string, int> Listings(const fs::path& log) {
    static const std::regex entries(R"(^getdents64\(\d+<([^>]*)>, .*\) = [1-9])");
    std::map<std::string, int> listed;
    for (const auto& [pid, line] : test::TracedCalls(log)) {
        std::smatch folder;
        if (std::regex_search(line, folder, entries)) ++listed[folder[1]];
    }
    return listed;
}

class FolderListing : public SelectTool, public ::testing::WithParamInterface<Layout> {
  protected:
    void SetUp() override {
        if (!test::HaveProgram("strace")) {
            if (test::InCi()) FAIL() << "strace is needed to count the folder's listings";
            GTEST_SKIP() << "install strace to count the folder's listings";
        }
    }
};

TEST_P(FolderListing, OnceForTheLookUpAndTheSweep) {
    const Layout& layout = GetParam();
    const std::string original = MakeRecord();
    const std::string copy = test::Patched(original, 14);
    fs::create_directory(dir_ / "elsewhere");
    if (*layout.target == '\0') {
        WriteBytes(dir_ / layout.file, original);
    } else {
        WriteBytes(dir_ / layout.target, original);
        fs::create_symlink(layout.target, dir_ / layout.file);
    }
    for (const auto& copies : {layout.swept, layout.kept}) {
        for (const char* name : copies) WriteBytes(dir_ / name, copy);
    }

    const fs::path log = dir_.Path().parent_path() / (dir_.Path().filename().string() + ".trace");
    const RunResult r = test::Run(test::Traced(
        {"-f", "-y", "-e", "trace=getdents64", "-o", log.string()}, Command({"show"})));
    const std::map<std::string, int> listed = Listings(log);
    fs::remove(log);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, test::Row(0));
    EXPECT_EQ(r.err, "");

    const fs::path folder = fs::canonical(dir_.Path());
    std::map<std::string, int> expected = {{folder.string(), 1}};
    if (layout.elsewhere) expected[(folder / "elsewhere").string()] = 1;
    EXPECT_EQ(listed, expected);
    for (const char* name : layout.swept) {
        EXPECT_FALSE(fs::exists(fs::symlink_status(dir_ / name))) << name << " was not swept";
        if (::testing::Test::HasFailure()) break;
    }
    for (const char* name : layout.kept) {
        EXPECT_TRUE(fs::exists(fs::symlink_status(dir_ / name))) << name << " was removed";
        if (!::testing::Test::HasFailure()) {
            EXPECT_EQ(test::Difference(ReadBytes(dir_ / name), copy), "") << name << " was changed";
        }
        if (::testing::Test::HasFailure()) break;
    }
}

INSTANTIATE_TEST_SUITE_P(EachLoad, FolderListing, ::testing::ValuesIn(Layouts),
                         [](const auto& info) { return std::string(info.param.title); });

}  // namespace
