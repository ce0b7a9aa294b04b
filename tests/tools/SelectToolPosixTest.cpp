// tkx-select where the system refuses: as an unprivileged user.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "PosixSupport.h"
#include "SelectToolFixture.h"

namespace {

using test::MakeRecord;
using test::Patched;
using test::ReadBytes;
using test::RunResult;
using test::SelectTool;
using test::WriteBytes;
namespace fs = std::filesystem;

// Runs as a user whom permission bits stop, even when the tests run as root.
class Unprivileged : public SelectTool {
  protected:
    // The fixture builds the command line and AsUnprivileged wraps it, so a test gives just the
    // tool's arguments, while the test process itself keeps its own rights to set modes and read
    // files back.
    RunResult ToolAsUser(std::vector<std::string> args) const {
        return test::Run(test::AsUnprivileged(Command(args)));
    }
    // A user other than root passes straight through, since permission bits already stop it. As
    // root, a missing setpriv is a failure in CI, where a skip could go unnoticed, and a skip
    // elsewhere.
    void SetUp() override {
        if (::geteuid() == 0 && test::Unable(test::Ability::OtherUsers)) return;
        if (::geteuid() == 0 && !test::HaveProgram("setpriv")) {
            if (test::InCi()) FAIL() << "setpriv (util-linux) is needed to test permissions";
            GTEST_SKIP() << "install util-linux's setpriv to test permissions as root";
        }
    }
};

TEST_F(Unprivileged, ReadOnlyFileIsRefused) {
    ASSERT_EQ(::chmod(dir_.Path().c_str(), 0777), 0);  // a rename would get through; must not
    const std::string original = MakeRecord();
    WriteBytes(File(), original);
    ASSERT_EQ(::chmod(File().c_str(), 0444), 0);

    const RunResult r = ToolAsUser({"set", "14"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("mw2prm.cfg: cannot open for writing: Permission denied"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(test::Difference(ReadBytes(File()), original), "");
    EXPECT_EQ(dir_.Entries(), std::vector<std::string>{"mw2prm.cfg"});

    // Writable again: the same command now succeeds.
    ASSERT_EQ(::chmod(File().c_str(), 0666), 0);
    EXPECT_EQ(ToolAsUser({"set", "14"}).status, 0);
    EXPECT_EQ(test::Difference(ReadBytes(File()), Patched(original, 14)), "");
}

TEST_F(Unprivileged, UnreadableFileIsReported) {
    ASSERT_EQ(::chmod(dir_.Path().c_str(), 0777), 0);
    const std::string original = MakeRecord();
    WriteBytes(File(), original);
    // Mode 0200 lets the owner write and nobody read, so reading fails whichever ordinary user the
    // tool runs as, and "set" must stop there too.
    ASSERT_EQ(::chmod(File().c_str(), 0200), 0);

    for (const auto& args : {std::vector<std::string>{"show"}, {"set", "14"}}) {
        const RunResult r = ToolAsUser(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("mw2prm.cfg: cannot open for reading: Permission denied"),
                  std::string::npos)
            << r.err;
        if (::testing::Test::HasFailure()) break;
    }
    // Read permission comes back before the comparison, as the test itself may run as an ordinary
    // user whom 0200 stops.
    ASSERT_EQ(::chmod(File().c_str(), 0644), 0);
    EXPECT_EQ(test::Difference(ReadBytes(File()), original), "");
}

TEST_F(Unprivileged, FolderWithoutRoomForANewFileIsRewrittenInPlace) {
    const std::string original = MakeRecord(900);
    WriteBytes(File(), original);
    ASSERT_EQ(::chmod(File().c_str(), 0666), 0);
    // The file stays writable while its folder refuses new names, so no new file can be made and
    // renamed over it. This mode is set last because WriteBytes has to create the file first.
    ASSERT_EQ(::chmod(dir_.Path().c_str(), 0555), 0);
    struct stat before {};
    ASSERT_EQ(::stat(File().c_str(), &before), 0);

    const RunResult r = ToolAsUser({"set", "21"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(test::Difference(ReadBytes(File()), Patched(original, 21)), "");
    struct stat after {};
    ASSERT_EQ(::stat(File().c_str(), &after), 0);
    // The same inode shows that the bytes went into the existing file; a rename over it would have
    // brought another.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(dir_.Entries(), std::vector<std::string>{"mw2prm.cfg"});
}

}  // namespace
