// tkx-select with one system call of its save made to fail, or its process killed as the call is
// entered, through strace's fault injection.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <map>
#include <ostream>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "PosixSupport.h"
#include "SelectToolFixture.h"
#include "Strace.h"

namespace {

using test::MakeRecord;
using test::Patched;
using test::ReadBytes;
using test::RunResult;
using test::SelectTool;
using test::WriteBytes;
namespace fs = std::filesystem;

// A failure made to happen at one system call of a run, through strace's fault injection.
struct Fault {
    const char* name;
    const char* call;   // a regular expression for the call's line in strace -y output
    const char* error;  // errno name, or a signal (SIGKILL) sent as the call is entered
    const char* says;   // what the message must contain; empty: nothing is said
    bool replaced;      // whether the new contents are in place all the same (then it exits 0)
    const char* also = nullptr;  // a second call to fail in the failing run: "CALL:error=ERRNO"
    bool cleanUpFails = false;   // also makes the clean-up fail: the file left is named
    bool linked = false;         // a second name: the file is rewritten in place
    bool written = false;        // not saved, though the file holds the new contents
    bool flagged = false;        // the file has a flag its owner set (chattr +d): it keeps it
};

// The unnamed new file shows in strace -y as "#INODE" (deleted), once named as
// ".mw2prm.cfg.XXXXXX".
const Fault Faults[] = {
    {"OpenForReading", R"(^openat\(.*"mw2prm\.cfg", O_RDONLY)", "EACCES",
     "mw2prm.cfg: cannot open for reading: Permission denied", false},
    {"Read", R"(^pread64\(\d+<[^>]*/mw2prm\.cfg>)", "EIO",
     "mw2prm.cfg: cannot read: Input/output error", false},
    {"OpenForWriting", R"(^openat\(.*"mw2prm\.cfg", O_RDWR)", "EROFS",
     "mw2prm.cfg: cannot open for writing: Read-only file system", false},
    {"CreateNewFile", R"(^openat\(\d+<[^>]*>, "\.", O_RDWR\|.*O_TMPFILE)", "ENOSPC",
     "mw2prm.cfg: cannot create a new file in", false},
    // No unnamed files on this file system: a named one, removed after the rename.
    {"NoUnnamedFiles", R"(^openat\(\d+<[^>]*>, "\.", O_RDWR\|.*O_TMPFILE)", "EOPNOTSUPP", "", true},
    {"SetOwner", R"(^fchown\()", "EIO", "mw2prm.cfg: cannot set the owner of the new file", false},
    {"SetPermissions", R"(^fchmod\()", "EIO",
     "mw2prm.cfg: cannot set the permissions of the new file", false},
    // As on FAT and exFAT, which have no modes to set: rewritten in place.
    {"NoModes", R"(^fchmod\()", "EPERM", "", true},
    {"NoModesAtAll", R"(^fchmod\()", "ENOSYS", "", true},
    {"Write", R"(^pwrite64\(\d+<[^>]*/#\d+>\(deleted\))", "EIO",
     "mw2prm.cfg: cannot write the new file", false},
    {"WriteDiskFull", R"(^pwrite64\(\d+<[^>]*/#\d+>\(deleted\))", "ENOSPC",
     "No space left on device", false},
    {"FlushFile", R"(^fsync\(\d+<[^>]*/#\d+>\(deleted\))", "EIO",
     "mw2prm.cfg: cannot flush the new file", false},
    // A link whose target's name leaves no room for the temporary name.
    {"NameTooLong", R"(^linkat\()", "ENAMETOOLONG", "", true},
    // Closed after the rename, and flushed before it: saved, with a warning.
    {"CloseFile", R"(^close\(\d+<[^>]*/#\d+>\(deleted\)\))", "EIO",
     "mw2prm.cfg: saved, but cannot close the new file", true},
    {"Rename", R"(^rename(at2?)?\()", "EXDEV",
     "mw2prm.cfg: cannot replace the file: Invalid cross-device link", false},
    // A sticky folder, a file bind-mounted over: the rename is refused, the file is rewritten.
    {"RenameRefused", R"(^rename(at2?)?\()", "EPERM", "", true},
    {"RenameBusy", R"(^rename(at2?)?\()", "EBUSY", "", true},
    {"RenameAndCleanUp", R"(^rename(at2?)?\()", "EXDEV",
     "cannot replace the file (Invalid cross-device link), and cannot remove the new file", false,
     "unlinkat:error=EPERM", true},
    // No unnamed files, and the write fails: the named copy goes too.
    {"WriteWithoutUnnamedFiles", R"(^openat\(\d+<[^>]*>, "\.", O_RDWR\|.*O_TMPFILE)", "EOPNOTSUPP",
     "mw2prm.cfg: cannot write the new file", false, "pwrite64:error=EIO"},
    // A user namespace that does not map the file's group: rewritten in place.
    {"OwnerNotMapped", R"(^fchown\()", "EINVAL", "", true},
    // A file system without RENAME_EXCHANGE: a plain rename.
    {"NoExchange", R"(^renameat2\()", "EINVAL", "", true},
    // Killed as it names the new file: nothing is named yet. Killed as it replaces the old: the
    // hidden copy stays until the next start, which removes it. The file is the old one.
    {"KilledAtTheNaming", R"(^linkat\()", "SIGKILL", "", false},
    {"KilledAtTheReplace", R"(^renameat2\()", "SIGKILL", "", false},
    // In place, where the file has a second name: a failed write or flush is not a save.
    {"InPlaceWrite", R"(^pwrite64\(\d+<[^>]*/mw2prm\.cfg>)", "EIO",
     "mw2prm.cfg: cannot write in place (the file may hold part of the new contents): "
     "Input/output error",
     false, nullptr, false, true},
    {"InPlaceWriteDiskFull", R"(^pwrite64\(\d+<[^>]*/mw2prm\.cfg>)", "ENOSPC",
     "mw2prm.cfg: cannot write in place (the file may hold part of the new contents): "
     "No space left on device",
     false, nullptr, false, true},
    {"InPlaceFlush", R"(^fsync\(\d+<[^>]*/mw2prm\.cfg>)", "EIO",
     "mw2prm.cfg: written in place, but cannot flush to disk", false, nullptr, false, true, true},
    {"InPlaceKilledAtTheWrite", R"(^pwrite64\(\d+<[^>]*/mw2prm\.cfg>)", "SIGKILL", "", false,
     nullptr, false, true},
    // The last look: the file's entry in its folder, which cannot be looked at, or is gone; and
    // what the exchange displaced, which cannot be looked at: it may be another program's, and
    // goes back.
    {"LookAtTheEntry", R"(^newfstatat\(\d+<[^>]*>, "mw2prm\.cfg", .*AT_SYMLINK_NOFOLLOW\))", "EIO",
     "mw2prm.cfg: not saved, since the file cannot be looked at: Input/output error", false},
    {"EntryGoneAtTheLook", R"(^newfstatat\(\d+<[^>]*>, "mw2prm\.cfg", .*AT_SYMLINK_NOFOLLOW\))",
     "ENOENT", "mw2prm.cfg: not saved: the file was removed while saving", false},
    {"LookAtTheDisplaced", R"(^newfstatat\(\d+<[^>]*>, "\.mw2prm\.cfg\.tkx-new-\w+", )", "EIO",
     "mw2prm.cfg: not saved, since the file cannot be looked at: Input/output error", false},
    // A new file that refuses the old one's flag could not take its place without it.
    {"NewFileRefusesTheFlags", R"(^ioctl\(\d+<[^>]*/#\d+>\(deleted\), FS_IOC_SETFLAGS)",
     "EOPNOTSUPP", "", true, nullptr, false, false, false, true},
    // The new file's name gone as it is given (a folder removed meanwhile): in place.
    {"NamingFindsNoFolder", R"(^linkat\()", "ENOENT", "", true},
    // Saved once renamed: a folder that cannot be flushed is only a warning.
    {"FlushFolder", R"(^fsync\(\d+<[^>]*/tkx-test-\w+>\))", "EIO",
     "mw2prm.cfg: saved, but cannot flush its folder", true},
};

void PrintTo(const Fault& fault, std::ostream* out) {
    *out << fault.name << ' ' << fault.error;
}

const char* const SaveCalls =
    "openat,read,pread64,write,pwrite64,fchown,fchmod,fsync,close,linkat,rename,renameat,renameat2,"
    "ftruncate,newfstatat,ioctl";

// A file open for its flags, closed when it goes.
struct FlagsOf {
    explicit FlagsOf(const fs::path& file) : fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC)) {}
    FlagsOf(const FlagsOf&) = delete;
    FlagsOf& operator=(const FlagsOf&) = delete;
    ~FlagsOf() {
        if (fd >= 0) ::close(fd);
    }
    [[nodiscard]] bool Get(int& flags) const {
        return fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    }
    const int fd;
};

// chattr +d, which any owner may set; empty, or why it could not be set.
std::string SetNoDump(const fs::path& file) {
    const FlagsOf open(file);
    int flags = 0;
    if (!open.Get(flags)) return std::strerror(errno);
    flags |= FS_NODUMP_FL;
    return ::ioctl(open.fd, FS_IOC_SETFLAGS, &flags) == 0 ? "" : std::strerror(errno);
}

bool HasNoDump(const fs::path& file) {
    int flags = 0;
    return FlagsOf(file).Get(flags) && (flags & FS_NODUMP_FL) != 0;
}

class InjectedFault : public SelectTool, public ::testing::WithParamInterface<Fault> {
  protected:
    void SetUp() override {
        if (!test::HaveProgram("strace")) {
            if (test::InCi()) FAIL() << "strace is needed for the fault-injection tests";
            GTEST_SKIP() << "install strace to run the fault-injection tests";
        }
    }
};

TEST_P(InjectedFault, LeavesTheFileAsItWasAndSaysWhy) {
    const Fault& fault = GetParam();
    const std::string original = MakeRecord(836);
    const fs::path second = dir_ / "second.cfg";
    const std::vector<std::string> argv = Command({"set", "14"});
    const fs::path log = dir_.Path().parent_path() / (dir_.Path().filename().string() + ".trace");
    const std::regex wanted(fault.call);
    const bool killed = std::string_view(fault.error).substr(0, 3) == "SIG";
    const auto traceLines = [&] {
        auto lines = test::TracedCalls(log);
        fs::remove(log);
        return lines;
    };

    if (fault.flagged) {
        WriteBytes(File(), original);
        if (const std::string why = SetNoDump(File()); !why.empty()) {
            const std::string said = "needs a scratch folder whose files take flags: " + why;
            if (test::InCi()) FAIL() << said;
            GTEST_SKIP() << said;
        }
    }
    // A dry run tells which call to fail: the how-manieth of its kind. A loaded machine can
    // add a call of that kind before it now and then, so the failing run's own trace must show
    // that the failed call is the one meant; if not, the pair is run again.
    RunResult r;
    bool hit = false;
    for (int attempt = 0; attempt < 5 && !hit; ++attempt) {
        WriteBytes(File(), original);
        if (fault.flagged) {
            ASSERT_EQ(SetNoDump(File()), "");
        }
        if (fault.linked && !fs::exists(second)) fs::create_hard_link(File(), second);
        const RunResult dry = test::Run(test::Traced(
            {"-f", "-y", "-e", std::string("trace=") + SaveCalls, "-o", log.string()}, argv));
        ASSERT_EQ(dry.status, 0) << dry.err;
        std::string syscall;
        int nth = 0;
        std::map<std::string, int> seen;
        for (const auto& [pid, line] : traceLines()) {
            const std::string name = line.substr(0, line.find('('));
            const int count = ++seen[pid + ' ' + name];
            if (std::regex_search(line, wanted)) {
                syscall = name;
                nth = count;
                break;
            }
        }
        ASSERT_GT(nth, 0) << "no call matched " << fault.call;

        WriteBytes(File(), original);
        if (fault.flagged) {
            ASSERT_EQ(SetNoDump(File()), "");
        }
        std::string traced = syscall;
        std::vector<std::string> inject = {"-f",
                                           "-y",
                                           "-o",
                                           log.string(),
                                           "-e",
                                           "inject=" + syscall + (killed ? ":signal=" : ":error=") +
                                               fault.error + ":when=" + std::to_string(nth)};
        if (fault.also) {
            const std::string also = fault.also;
            traced += "," + also.substr(0, also.find(':'));
            inject.insert(inject.end(), {"-e", "inject=" + also});
        }
        inject.insert(inject.end(), {"-e", "trace=" + traced});
        r = test::Run(test::Traced(inject, argv));
        for (const auto& [pid, line] : traceLines()) {
            if ((line.find("(INJECTED)") != std::string::npos ||
                 (killed && line.find(") = ?") != std::string::npos)) &&
                line.rfind(syscall + '(', 0) == 0) {
                hit = std::regex_search(line, wanted);
            }
        }
    }
    ASSERT_TRUE(hit) << "the failure never landed on " << fault.call;
    // strace ends as its tracee did, once every process of the save has ended.
    EXPECT_EQ(r.status, killed ? 128 + SIGKILL : fault.replaced ? 0 : 1) << r.err;
    if (*fault.says == '\0') {
        EXPECT_EQ(r.err, "");
    } else {
        EXPECT_NE(r.err.find(fault.says), std::string::npos) << r.err;
        EXPECT_EQ(r.err.rfind("tkx-select: ", 0), 0u) << r.err;
    }
    const bool changed = fault.replaced || fault.written;
    EXPECT_EQ(test::Difference(ReadBytes(File()), changed ? Patched(original, 14) : original), "");
    if (killed) {
        // What a kill left beside the file goes at the next start, without a word.
        const RunResult next = Tool({"show"});
        EXPECT_EQ(next.status, 0) << next.err;
        EXPECT_EQ(next.err, "");
    }
    if (fault.flagged) {
        EXPECT_TRUE(HasNoDump(File())) << "the file lost its flag";
    }
    std::vector<std::string> entries = dir_.Entries();
    if (fault.linked) {
        ASSERT_EQ(entries.back(), "second.cfg");
        entries.pop_back();
    }
    if (fault.cleanUpFails) {
        // The clean-up failed too: the file left is the one the message names.
        ASSERT_EQ(entries.size(), 2u);
        EXPECT_NE(r.err.find(entries[0] + '"'), std::string::npos) << r.err;
        entries.erase(entries.begin());
    }
    EXPECT_EQ(entries, std::vector<std::string>{"mw2prm.cfg"}) << "a temporary file was left";
}

INSTANTIATE_TEST_SUITE_P(EachStep, InjectedFault, ::testing::ValuesIn(Faults),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
