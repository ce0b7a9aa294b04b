// tkx-select where the system refuses: as an unprivileged user, and with a system call of
// its save made to fail.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <map>
#include <ostream>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "PosixSupport.h"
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

// Runs as a user whom permission bits stop, even when the tests run as root.
class Unprivileged : public SelectTool {
  protected:
    RunResult ToolAsUser(std::vector<std::string> args) const {
        return test::Run(test::AsUnprivileged(Command(args)));
    }
    void SetUp() override {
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
    EXPECT_EQ(ReadBytes(File()), original);
    EXPECT_EQ(dir_.Entries(), std::vector<std::string>{"mw2prm.cfg"});

    // Writable again: the same command now succeeds.
    ASSERT_EQ(::chmod(File().c_str(), 0666), 0);
    EXPECT_EQ(ToolAsUser({"set", "14"}).status, 0);
    EXPECT_EQ(ReadBytes(File()), Patched(original, 14));
}

TEST_F(Unprivileged, UnreadableFileIsReported) {
    ASSERT_EQ(::chmod(dir_.Path().c_str(), 0777), 0);
    const std::string original = MakeRecord();
    WriteBytes(File(), original);
    ASSERT_EQ(::chmod(File().c_str(), 0200), 0);

    for (const auto& args : {std::vector<std::string>{"show"}, {"set", "14"}}) {
        const RunResult r = ToolAsUser(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("mw2prm.cfg: cannot open for reading: Permission denied"),
                  std::string::npos)
            << r.err;
    }
    ASSERT_EQ(::chmod(File().c_str(), 0644), 0);
    EXPECT_EQ(ReadBytes(File()), original);
}

TEST_F(Unprivileged, FolderWithoutRoomForANewFileIsRewrittenInPlace) {
    const std::string original = MakeRecord(900);
    WriteBytes(File(), original);
    ASSERT_EQ(::chmod(File().c_str(), 0666), 0);
    ASSERT_EQ(::chmod(dir_.Path().c_str(), 0555), 0);
    struct stat before {};
    ASSERT_EQ(::stat(File().c_str(), &before), 0);

    const RunResult r = ToolAsUser({"set", "21"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadBytes(File()), Patched(original, 21));
    struct stat after {};
    ASSERT_EQ(::stat(File().c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(dir_.Entries(), std::vector<std::string>{"mw2prm.cfg"});
}

// A failure made to happen at one system call of a run, through strace's fault injection.
struct Fault {
    const char* name;
    const char* call;   // a regular expression for the call's line in strace -y output
    const char* error;  // errno name, or a signal (SIGKILL) sent as the call is entered
    const char* says;   // what the message must contain; empty: nothing is said
    bool replaced;      // whether the new contents are in place all the same (then it exits 0)
    const char* also = nullptr;  // a second call to fail in the failing run: "CALL:error=ERRNO"
    bool cleanUpFails = false;   // also makes the clean-up fail: the file left is named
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
    // Killed as it names the new file, or as it replaces the old: the watcher takes the name
    // back, and the file is the old one.
    {"KilledAtTheNaming", R"(^linkat\()", "SIGKILL", "", false},
    {"KilledAtTheReplace", R"(^renameat2\()", "SIGKILL", "", false},
    // The watcher killed: the save goes on, unwatched.
    {"WatcherKilled", R"(^recvfrom\()", "SIGKILL", "", true},
    // Saved once renamed: a folder that cannot be flushed is only a warning.
    {"FlushFolder", R"(^fsync\(\d+<[^>]*/tkx-test-\w+>\))", "EIO",
     "mw2prm.cfg: saved, but cannot flush its folder", true},
};

void PrintTo(const Fault& fault, std::ostream* out) {
    *out << fault.name << ' ' << fault.error;
}

const char* const TracedCalls =
    "openat,read,pread64,write,pwrite64,fchown,fchmod,fsync,close,linkat,rename,renameat,renameat2,"
    "recvfrom";

class InjectedFault : public SelectTool, public ::testing::WithParamInterface<Fault> {
  protected:
    void SetUp() override {
        if (!test::HaveProgram("strace")) {
            if (test::InCi()) FAIL() << "strace is needed for the fault-injection tests";
            GTEST_SKIP() << "install strace to run the fault-injection tests";
        }
    }

    // Under strace, the leak checker cannot run; what is tested here is the file.
    static std::vector<std::string> Traced(std::vector<std::string> strace,
                                           const std::vector<std::string>& argv) {
        strace.insert(strace.begin(), {"env", "ASAN_OPTIONS=detect_leaks=0", "strace", "-qq"});
        strace.push_back("--");
        strace.insert(strace.end(), argv.begin(), argv.end());
        return strace;
    }
};

TEST_P(InjectedFault, LeavesTheFileAsItWasAndSaysWhy) {
    const Fault& fault = GetParam();
    const std::string original = MakeRecord(836);
    const std::vector<std::string> argv = Command({"set", "14"});
    const fs::path log = dir_.Path().parent_path() / (dir_.Path().filename().string() + ".trace");
    const std::regex wanted(fault.call);
    const bool killed = std::string_view(fault.error).substr(0, 3) == "SIG";
    // Each traced call with the process that made it: the save names and renames its file in a
    // child of its own, so the traces follow children (-f), and strace counts calls per process.
    // A call cut in two by another process's ("... <unfinished ...>", then "<... NAME resumed>
    // ...") is put together again, in the place where it began.
    const auto traceLines = [&] {
        std::vector<std::pair<std::string, std::string>> lines;
        std::map<std::string, std::size_t> unfinished;
        std::istringstream in(ReadBytes(log));
        const std::string cut = " <unfinished ...>";
        for (std::string line; std::getline(in, line);) {
            const std::size_t space = line.find(' ');
            const std::string pid = line.substr(0, space);
            std::string call = line.substr(line.find_first_not_of(' ', space));
            if (call.rfind("<... ", 0) == 0 && unfinished.count(pid) != 0) {
                lines[unfinished[pid]].second += call.substr(call.find("resumed>") + 8);
                unfinished.erase(pid);
                continue;
            }
            if (call.size() >= cut.size() &&
                call.compare(call.size() - cut.size(), cut.size(), cut) == 0) {
                call.erase(call.size() - cut.size());
                unfinished[pid] = lines.size();
            }
            lines.emplace_back(pid, call);
        }
        fs::remove(log);
        return lines;
    };

    // A dry run tells which call to fail: the how-manieth of its kind. A loaded machine can
    // add a call of that kind before it now and then, so the failing run's own trace must show
    // that the failed call is the one meant; if not, the pair is run again.
    RunResult r;
    bool hit = false;
    for (int attempt = 0; attempt < 5 && !hit; ++attempt) {
        WriteBytes(File(), original);
        const RunResult dry = test::Run(Traced(
            {"-f", "-y", "-e", std::string("trace=") + TracedCalls, "-o", log.string()}, argv));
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
        r = test::Run(Traced(inject, argv));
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
    const int signalled = killed && GetParam().call != std::string_view(R"(^recvfrom\()");
    EXPECT_EQ(r.status, signalled ? 128 + SIGKILL : fault.replaced ? 0 : 1) << r.err;
    if (*fault.says == '\0') {
        EXPECT_EQ(r.err, "");
    } else {
        EXPECT_NE(r.err.find(fault.says), std::string::npos) << r.err;
        EXPECT_EQ(r.err.rfind("tkx-select: ", 0), 0u) << r.err;
    }
    EXPECT_EQ(
        test::Difference(ReadBytes(File()), fault.replaced ? Patched(original, 14) : original), "");
    std::vector<std::string> entries = dir_.Entries();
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
