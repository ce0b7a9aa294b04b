// The record's save where Linux decides: permission bits, owners and symbolic links, and the
// kernel's rules for links in shared folders.

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <string>
#include <vector>

#include "ConfigFixture.h"
#include "FileAccess.h"
#include "IoError.h"
#include "PosixSupport.h"

namespace {

using test::ConfigTest;
using test::MakeRecord;
using test::Patched;
using test::ReadBytes;
using test::WriteBytes;
namespace fs = std::filesystem;

// A file of two names is rewritten in place; shorter contents leave nothing of the old end, and
// both names show them.
TEST(RewriteInPlace, CutsWhatTheOldFileHadBeyondTheNewContents) {
    test::ScratchDir dir;
    WriteBytes(dir / "mw2prm.cfg", MakeRecord(900));
    fs::create_hard_link(dir / "mw2prm.cfg", dir / "backup.cfg");
    const std::string shorter = MakeRecord(836, "tbr00usr");
    EXPECT_EQ(tkx::platform::ReplaceFileBytes(dir / "mw2prm.cfg", shorter), "");
    EXPECT_EQ(test::Difference(ReadBytes(dir / "backup.cfg"), shorter), "");
    EXPECT_EQ(fs::hard_link_count(dir / "mw2prm.cfg"), 2u);
}

// Named as the save's copy, but a link to a file elsewhere: named in the report, never followed,
// and neither it nor what it leads to is touched.
TEST_F(ConfigTest, HiddenLinkNamedAsACopyIsNamedAndNotFollowed) {
    const std::string original = MakeRecord();
    WriteBytes(File(), original);
    test::ScratchDir elsewhere;
    WriteBytes(elsewhere / "elsewhere.cfg", original);
    fs::create_symlink(elsewhere / "elsewhere.cfg", dir_ / ".mw2prm.cfg.tkx-new-Ab12Cd34");

    tkx::config::ReadConfig();
    EXPECT_TRUE(fs::is_symlink(dir_ / ".mw2prm.cfg.tkx-new-Ab12Cd34"));
    EXPECT_EQ(test::Difference(ReadBytes(elsewhere / "elsewhere.cfg"), original), "");
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_NE(boxes_[0].text.find(".mw2prm.cfg.tkx-new-Ab12Cd34\""), std::string::npos)
        << boxes_[0].text;

    // A save after it goes to the game's file, not through the link.
    Choose(14);
    EXPECT_EQ(tkx::config::WriteConfig(), "");
    EXPECT_EQ(test::Difference(ReadBytes(elsewhere / "elsewhere.cfg"), original), "");
    EXPECT_EQ(test::Difference(ReadBytes(File()), Patched(original, "tbr00usr")), "");
}

// The game's file a dangling link, with a save's two copies beside it: a start says the file
// is missing, and the link and the copies stay as they are.
TEST_F(ConfigTest, DanglingLinkBesideCopiesStaysALink) {
    fs::create_symlink("gone.cfg", File());
    WriteBytes(dir_ / ".gone.cfg.tkx-new-Aa1Bb2Cc", MakeRecord(836, "tbr00usr"));
    WriteBytes(dir_ / ".gone.cfg.tkx-old-Aa1Bb2Cc", MakeRecord(836, "frm00usr"));
    const std::vector<std::string> before = dir_.Entries();
    EXPECT_EQ(EndStatus([] { tkx::config::ReadConfig(); }), 0);
    ExpectMissingFileBox();
    EXPECT_EQ(dir_.Entries(), before);
    EXPECT_TRUE(fs::is_symlink(File()));
}

TEST_F(ConfigTest, SaveKeepsPermissionBitsAndOwner) {
    for (const mode_t mode : {0600, 0640, 0644, 0664, 0604}) {
        SCOPED_TRACE("mode " + std::to_string(mode));
        WriteBytes(File(), MakeRecord());
        ASSERT_EQ(::chmod(File().c_str(), mode), 0);
        // Given to another user where the test may: as root that can become one.
        const bool root = test::Lacking(test::Ability::OtherUsers).empty();
        if (root) {
            ASSERT_EQ(::chown(File().c_str(), 65534, 65534), 0);
        }

        tkx::config::ReadConfig();
        Choose(3);
        EXPECT_EQ(tkx::config::WriteConfig(), "");

        struct stat st {};
        ASSERT_EQ(::stat(File().c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, mode);
        if (root) {
            EXPECT_EQ(st.st_uid, 65534u);
            EXPECT_EQ(st.st_gid, 65534u);
        }
        EXPECT_EQ(test::Difference(ReadBytes(File()).substr(40, 8), "prg00usr"), "");
        if (::testing::Test::HasFailure()) break;
    }
}

TEST_F(ConfigTest, SymbolicLinksAreFollowedAndKept) {
    // A relative link, a link to a link, and an absolute one.
    fs::create_directories(dir_ / "game" / "data");
    const fs::path real = dir_ / "game" / "data" / "real.cfg";
    const std::string original = MakeRecord(840);
    struct Case {
        const char* name;
        std::vector<std::pair<fs::path, fs::path>> links;  // link, target
    };
    const Case cases[] = {
        {"relative", {{"mw2prm.cfg", "game/data/real.cfg"}}},
        {"chain", {{"game/hop", "data/real.cfg"}, {"mw2prm.cfg", "game/hop"}}},
        {"absolute", {{"mw2prm.cfg", real}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteBytes(real, original);
        for (const auto& [link, target] : c.links) {
            fs::remove(dir_ / link);
            fs::create_symlink(target, dir_ / link);
        }
        tkx::config::ReadConfig();
        Choose(23);
        EXPECT_EQ(tkx::config::WriteConfig(), "");
        for (const auto& [link, target] : c.links) {
            EXPECT_TRUE(fs::is_symlink(dir_ / link)) << link;
            EXPECT_EQ(fs::read_symlink(dir_ / link), target);
            if (::testing::Test::HasFailure()) break;
        }
        EXPECT_EQ(test::Difference(ReadBytes(real), Patched(original, "bhm00usr")), "");
        for (const auto& entry : fs::directory_iterator(real.parent_path())) {
            EXPECT_EQ(entry.path().filename(), "real.cfg") << "left behind: " << entry.path();
            if (::testing::Test::HasFailure()) break;
        }
        if (::testing::Test::HasFailure()) break;
    }
}

TEST_F(ConfigTest, LinkLoopIsReportedNotTakenForMissing) {
    fs::create_symlink("other", File());
    fs::create_symlink("mw2prm.cfg", dir_ / "other");
    const tkx::platform::IoError e =
        IoErrorOf("a link loop was loaded", [] { tkx::config::ReadConfig(); });
    EXPECT_EQ(e.Code(), ELOOP) << e.what();
    EXPECT_TRUE(boxes_.empty());
}

}  // namespace

// fs.protected_symlinks as this machine has it, empty where it cannot be read. Only read: it
// holds for every user of the machine, and no namespace has its own.
std::string ProtectedSymlinks() {
    std::ifstream in("/proc/sys/fs/protected_symlinks");
    std::string value;
    in >> value;
    return value;
}

// In a folder every user may write, another user swaps the file for a link to the player's
// private file while the window is open. The kernel refuses to follow such a link, and so must
// the save.
TEST_F(ConfigTest, LinkSwappedInASharedFolderIsRefused) {
    // The machine's to choose, so not a missing tool: skipped in CI too.
    if (const std::string value = ProtectedSymlinks(); value != "1") {
        GTEST_SKIP() << "needs fs.protected_symlinks=1: it is "
                     << (value.empty() ? "unreadable" : value)
                     << " here, and a test does not change the machine";
    }
    if (test::Unable(test::Ability::OtherUsers)) return;
    constexpr uid_t Player = 61002;
    constexpr uid_t Other = 61003;
    ASSERT_EQ(::chmod(dir_.Path().c_str(), 0755), 0);
    const fs::path shared = dir_ / "shared";
    const fs::path home = dir_ / "home";
    fs::create_directory(shared);
    fs::create_directory(home);
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    ASSERT_EQ(::chown(home.c_str(), Player, Player), 0);
    ASSERT_EQ(::chmod(home.c_str(), 0700), 0);
    const std::string secret(900, 's');
    WriteBytes(home / "private", secret);
    ASSERT_EQ(::chown((home / "private").c_str(), Player, Player), 0);
    WriteBytes(shared / "mw2prm.cfg", MakeRecord());
    ASSERT_EQ(::chown((shared / "mw2prm.cfg").c_str(), Player, Player), 0);

    int ready[2];
    int go[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(go), 0);
    const pid_t player = ::fork();
    ASSERT_GE(player, 0);
    if (player == 0) {
        // The player's TKX: load, wait for the swap, press the button.
        int status = 3;
        if (::chdir(shared.c_str()) == 0 && ::setgroups(0, nullptr) == 0 &&
            ::setresgid(Player, Player, Player) == 0 && ::setresuid(Player, Player, Player) == 0) {
            try {
                tkx::config::ReadConfig();
                char byte = 0;
                if (::write(ready[1], "r", 1) == 1 && ::read(go[0], &byte, 1) == 1) {
                    Choose(14);
                    (void)tkx::config::WriteConfig();
                    status = 0;
                }
            } catch (const tkx::platform::IoError& e) {
                status = e.Code() == EACCES ? 1 : 2;
            }
        }
        ::_exit(status);
    }
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    const fs::path link = shared / "swap";
    fs::create_symlink(home / "private", link);
    ASSERT_EQ(::lchown(link.c_str(), Other, Other), 0);
    fs::rename(link, shared / "mw2prm.cfg");
    ASSERT_EQ(::write(go[1], "g", 1), 1);
    int status = 0;
    ASSERT_EQ(::waitpid(player, &status, 0), player);
    for (const int fd : {ready[0], ready[1], go[0], go[1]}) ::close(fd);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1) << "0: saved through the link, 2: another error";
    EXPECT_EQ(ReadBytes(home / "private"), secret);
}
