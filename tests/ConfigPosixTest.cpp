// The record's save where POSIX decides: permission bits, owners and symbolic links.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "ConfigFixture.h"
#include "platform/IoError.h"

namespace {

using test::ConfigTest;
using test::MakeRecord;
using test::Patched;
using test::ReadBytes;
using test::WriteBytes;
namespace fs = std::filesystem;

// Replaces the file under five modes in turn, so a save that falls back to a default such as 0600
// or 0644 fails on the others.
TEST_F(ConfigTest, SaveKeepsPermissionBitsAndOwner) {
    for (const mode_t mode : {0600, 0640, 0644, 0664, 0604}) {
        SCOPED_TRACE("mode " + std::to_string(mode));
        WriteBytes(File(), MakeRecord());
        ASSERT_EQ(::chmod(File().c_str(), mode), 0);
        const bool root = ::geteuid() == 0;
        // Giving a file away needs root. Without it the file stays with the user running the tests
        // and only the mode is checked.
        if (root) {
            ASSERT_EQ(::chown(File().c_str(), 65534, 65534), 0);
        }

        tkx::ReadConfig();
        Choose(3);
        tkx::WriteConfig();

        struct stat st {};
        ASSERT_EQ(::stat(File().c_str(), &st), 0);
        // st_mode also holds the file type, so the mask 07777 leaves just the permission, set-id
        // and sticky bits to compare.
        EXPECT_EQ(st.st_mode & 07777, mode);
        if (root) {
            EXPECT_EQ(st.st_uid, 65534u);
            EXPECT_EQ(st.st_gid, 65534u);
        }
        EXPECT_EQ(ReadBytes(File()).substr(40, 8), "prg00usr");
    }
}

TEST_F(ConfigTest, SymbolicLinksAreFollowedAndKept) {
    // A relative link, a link to a link, and an absolute one.
    fs::create_directories(dir_ / "game" / "data");
    const fs::path real = dir_ / "game" / "data" / "real.cfg";
    // 840 is four bytes more than the 836 a load requires, so the save must also carry an extra
    // tail through the link.
    const std::string original = MakeRecord(840);
    struct Case {
        const char* name;
        std::vector<std::pair<fs::path, fs::path>> links;  // link, target
    };
    // Each target is resolved from the folder of its own link. In the chain, game/hop points to
    // data/real.cfg, which is game/data/real.cfg seen from the top.
    const Case cases[] = {
        {"relative", {{"mw2prm.cfg", "game/data/real.cfg"}}},
        {"chain", {{"game/hop", "data/real.cfg"}, {"mw2prm.cfg", "game/hop"}}},
        {"absolute", {{"mw2prm.cfg", real}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteBytes(real, original);
        for (const auto& [link, target] : c.links) {
            // Removes the link itself, not what it points to, and does nothing where no link
            // exists yet.
            fs::remove(dir_ / link);
            fs::create_symlink(target, dir_ / link);
        }
        tkx::ReadConfig();
        Choose(23);
        tkx::WriteConfig();
        for (const auto& [link, target] : c.links) {
            EXPECT_TRUE(fs::is_symlink(dir_ / link)) << link;
            EXPECT_EQ(fs::read_symlink(dir_ / link), target);
        }
        EXPECT_EQ(ReadBytes(real), Patched(original, "bhm00usr"));
        // Looks in the folder of the real file, because a temporary file made beside the target
        // would be left there and not beside the link.
        for (const auto& entry : fs::directory_iterator(real.parent_path())) {
            EXPECT_EQ(entry.path().filename(), "real.cfg") << "left behind: " << entry.path();
        }
    }
}

TEST_F(ConfigTest, LinkLoopIsReportedNotTakenForMissing) {
    fs::create_symlink("other", File());
    fs::create_symlink("mw2prm.cfg", dir_ / "other");
    try {
        tkx::ReadConfig();
        ADD_FAILURE() << "a link loop was loaded";
    } catch (const platform::IoError& e) {
        EXPECT_EQ(e.Code(), ELOOP) << e.what();
    }
    // A missing file is announced in a message box; a loop must come out as an exception alone.
    EXPECT_TRUE(boxes_.empty());
}

}  // namespace
