// tkx-select killed or signalled at any moment, fed bad and huge files, and saving on a full
// disk.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <ostream>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "HeldCall.h"
#include "KillMoments.h"
#include "PosixSupport.h"
#include "Support.h"

namespace {

using test::MakeRecord;
using test::ReadBytes;
using test::RunResult;
using test::WriteBytes;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::vector<std::string> Leftovers(const fs::path& folder) {
    std::vector<std::string> temps;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().filename() != "mw2prm.cfg") temps.push_back(entry.path().filename());
    }
    return temps;
}

// What a kill left beside the file goes at the next start, without a word: after it, nothing
// but the file may be there. Empty when so, else what differs.
std::string AfterTheNextStart(const fs::path& folder) {
    const RunResult next = test::Run({TKX_SELECT, "-C", folder.string(), "show"});
    if (next.status != 0 || !next.err.empty()) {
        return "the next start ended " + std::to_string(next.status) + ": " + next.err;
    }
    std::string left;
    for (const std::string& name : Leftovers(folder)) {
        left += " " + name;
        fs::remove(folder / name);
    }
    return left.empty() ? "" : "left after the next start:" + left;
}

class KillAtAnyMoment : public ::testing::Test {
  protected:
    void SetUp() override { UseFolder(dir_.Path()); }
    // The game's folder from here on: the record written there, and tkx-select run there.
    void UseFolder(const fs::path& folder) {
        game_ = folder;
        WriteBytes(File(), records_[0]);
        argv_ = {TKX_SELECT, "-C", game_.string(), "set", ""};
    }
    fs::path File() const { return game_ / "mw2prm.cfg"; }

    // The file must be one whole record or the other, whatever the moment of the kill.
    void ExpectWhole(int run) {
        const std::string now = ReadBytes(File());
        ASSERT_TRUE(now == records_[0] || now == records_[1])
            << "run " << run << ": " << test::Difference(now, records_[0]);
    }

    // The length of a run of argv, undisturbed: the median of a few, in microseconds.
    static long RunLength(std::vector<std::string> argv) {
        std::vector<Clock::duration> lengths;
        for (int i = 0; i < 9; ++i) {
            argv.back() = Mechs[i % 2];
            const auto start = Clock::now();
            test::Wait(test::Spawn(argv));
            lengths.push_back(Clock::now() - start);
        }
        std::sort(lengths.begin(), lengths.end());
        return std::chrono::duration_cast<std::chrono::microseconds>(lengths[4]).count();
    }

    test::ScratchDir dir_;
    fs::path game_;
    const std::string records_[2] = {MakeRecord(836, "frm00usr"), MakeRecord(836, "tbr00usr")};
    static constexpr const char* Mechs[2] = {"frm", "tbr"};
    std::vector<std::string> argv_;
};

// Who is killed, and how: the program alone; its process group, as job control or
// `timeout -s KILL` does; every process of its name; its control group at once (a stopped
// service, a container's end); its PID namespace's end, as sandboxes run programs. Where: a
// plain folder, or an exFAT drive through FUSE, which has no unnamed files, so that the new file
// has a name from the start.
enum class Width { Program, Group, ByName, ControlGroup, PidNamespace };

struct KillKind {
    const char* name;
    std::vector<int> signals;  // taken in turn
    Width width;
    bool exFat = false;
    int runs = 1000;
    std::vector<std::string> wrapper = {};  // runs the program inside a new PID namespace
};

void PrintTo(const KillKind& kind, std::ostream* out) {
    *out << kind.name;
}

// The test's own processes of that group that still run, with their names, as /proc shows them.
// A killed process is done once it is a zombie: the reaper of orphans may take its time.
std::vector<std::pair<pid_t, std::string>> Running(pid_t group) {
    std::vector<std::pair<pid_t, std::string>> found;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string pid = entry.path().filename().string();
        if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string stat = test::ReadProcFile(entry.path() / "stat");
        const std::string line = stat.substr(0, stat.find('\n'));
        // pid (comm) state ppid pgrp ...
        const std::size_t open = line.find('(');
        const std::size_t close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        std::istringstream rest(line.substr(close + 2));
        std::string state;
        pid_t parent = 0;
        pid_t pgrp = 0;
        rest >> state >> parent >> pgrp;
        if (pgrp == group && state != "Z" && state != "X") {
            found.emplace_back(static_cast<pid_t>(std::stol(pid)),
                               line.substr(open + 1, close - open - 1));
        }
    }
    return found;
}

// As killall does, but only among the test's own processes: every process of that name, found
// at once, as a slower killer would come after the save.
void KillByName(const std::string& name, pid_t group, int signal) {
    // The program leads its group: the first to go, before the slower look at every process.
    const std::string leader = test::ReadProcFile("/proc/" + std::to_string(group) + "/comm");
    if (leader == name + '\n') ::kill(group, signal);
    for (const auto& [pid, comm] : Running(group)) {
        if (comm == name) ::kill(pid, signal);
    }
}

// Waits until no process of the group runs, so that nothing of the killed save goes on.
bool GroupGone(pid_t group) {
    for (const auto end = Clock::now() + std::chrono::seconds(30); Clock::now() < end;) {
        if (Running(group).empty()) return true;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return false;
}

// A control group of the test's own, under the unified hierarchy, removed after it.
class ControlGroup {
  public:
    ControlGroup() {
        // Named after the scratch folder too: a process id comes again, and a group that an
        // ended run could not remove must not stand in the way.
        const std::string name =
            "tkx-test-" + std::to_string(::getpid()) + "-" + scratch_.Path().filename().string();
        for (const char* root : {"/sys/fs/cgroup/unified", "/sys/fs/cgroup"}) {
            const fs::path dir = fs::path(root) / name;
            if (fs::exists(fs::path(root) / "cgroup.procs") && ::mkdir(dir.c_str(), 0755) == 0) {
                if (fs::exists(dir / "cgroup.kill")) {
                    path_ = dir;
                    return;
                }
                ::rmdir(dir.c_str());
            }
        }
    }
    ControlGroup(const ControlGroup&) = delete;
    ControlGroup& operator=(const ControlGroup&) = delete;
    // A group whose last process has only just ended is still busy for a moment.
    ~ControlGroup() {
        if (path_.empty()) return;
        for (const auto end = Clock::now() + std::chrono::seconds(10);
             ::rmdir(path_.c_str()) != 0 && errno == EBUSY && Clock::now() < end;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    [[nodiscard]] bool Usable() const { return !path_.empty(); }
    void Join(pid_t pid) const { Write("cgroup.procs", std::to_string(pid)); }
    void Kill() const { Write("cgroup.kill", "1"); }
    // Waits until the group is empty.
    [[nodiscard]] bool Emptied() const {
        for (const auto end = Clock::now() + std::chrono::seconds(30); Clock::now() < end;) {
            if (ReadBytes(path_ / "cgroup.procs").empty()) return true;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return false;
    }

  private:
    void Write(const char* file, const std::string& text) const {
        std::ofstream out(path_ / file);
        out << text;
    }
    test::ScratchDir scratch_;  // only for its unique name
    fs::path path_;
};

class KillsAtAnyMoment : public KillAtAnyMoment, public ::testing::WithParamInterface<KillKind> {
  protected:
    void SetUp() override {
        KillAtAnyMoment::SetUp();
        const KillKind& kind = GetParam();
        // Made only where it is used: a killed run leaves its group behind.
        if (kind.width == Width::ControlGroup) group_.emplace();
        if (kind.width == Width::ControlGroup && !group_->Usable()) {
            if (test::InCi()) FAIL() << "needs a writable cgroup v2 hierarchy, which CI has";
            GTEST_SKIP() << "needs a writable cgroup v2 hierarchy with cgroup.kill";
        }
        if (!kind.wrapper.empty()) {
            const RunResult probe = test::Run([&] {
                std::vector<std::string> argv = kind.wrapper;
                argv.push_back("true");
                return argv;
            }());
            if (probe.status != 0) {
                if (test::InCi()) FAIL() << kind.wrapper[0] << " cannot make a PID namespace";
                GTEST_SKIP() << kind.wrapper[0] << " cannot make a PID namespace: " << probe.err;
            }
            argv_.insert(argv_.begin(), kind.wrapper.begin(), kind.wrapper.end());
        }
        if (!kind.exFat) return;
        if (test::Unable(test::Ability::LoopDevices) || test::Unable(test::Ability::Fuse)) return;
        if (!test::HaveProgram("mount.exfat-fuse")) {
            if (test::InCi()) FAIL() << "needs exfat-fuse, which CI has";
            GTEST_SKIP() << "needs exfat-fuse: install it";
        }
        drive_.emplace(dir_ / "drive", "mkfs.exfat", std::vector<std::string>{"mount.exfat-fuse"});
        const std::vector<std::string> wrapper(argv_.begin(), argv_.end() - 5);
        UseFolder(dir_ / "drive");
        argv_.insert(argv_.begin(), wrapper.begin(), wrapper.end());
    }

    // The kill of one run, and the wait until nothing of the program is left.
    void Kill(pid_t pid, int signal, int& status) {
        switch (GetParam().width) {
            case Width::Program:
                ::kill(pid, signal);
                break;
            case Width::Group:
            case Width::PidNamespace:
                ::kill(-pid, signal);
                break;
            case Width::ByName:
                KillByName("tkx-select", pid, signal);
                break;
            case Width::ControlGroup:
                group_->Kill();
                break;
        }
        status = test::Wait(pid);
        if (GetParam().width == Width::ControlGroup) {
            ASSERT_TRUE(group_->Emptied()) << "the control group kept a process";
        } else {
            ASSERT_TRUE(GroupGone(pid)) << "a process of the killed program stayed";
        }
    }

    std::optional<test::FuseDrive> drive_;
    std::optional<ControlGroup> group_;
};

// Killed, interrupted from the keyboard, terminated or hung up on, in any width: the file is
// whole, and nothing is left beside it once the program has started again.
TEST_P(KillsAtAnyMoment, FileIsAlwaysOneWholeRecordAndNothingOutlivesTheNextStart) {
    const KillKind& kind = GetParam();
    // Spread over the whole run and a little past it, so that about one run in six finishes.
    test::KillMoments moments(std::chrono::microseconds(RunLength(argv_) * 6 / 5), 1.0 / 6,
                              20261222);
    std::map<int, int> endedBy;
    int copies = 0;
    for (int run = 0; run < kind.runs; ++run) {
        argv_.back() = Mechs[run % 2];
        const int signal = kind.signals[run % kind.signals.size()];
        const pid_t pid = test::Spawn(argv_, "/dev/null", "/dev/null", true);
        if (kind.width == Width::ControlGroup) group_->Join(pid);
        std::this_thread::sleep_for(moments.Next());
        int status = 0;
        // A helper's failure ends the runs: the next thousand would only say it again.
        ASSERT_NO_FATAL_FAILURE(Kill(pid, signal, status));
        ++endedBy[status];
        if (status == 0) {
            moments.After();
        } else {
            moments.Before();
        }
        ASSERT_NO_FATAL_FAILURE(ExpectWhole(run));
        copies += !Leftovers(game_).empty();
        const std::string left = AfterTheNextStart(game_);
        ASSERT_EQ(left, "") << "run " << run << ", signal " << signal;
        ASSERT_NO_FATAL_FAILURE(ExpectWhole(run));
    }
    std::printf("%d runs: %d ended by themselves, %d left a copy that the next start removed\n",
                kind.runs, endedBy[0], copies);
    // Where the kills land inside the save is shown by TracedKillsLandInsideTheSave.
    EXPECT_GT(kind.runs - endedBy[0], kind.runs / 10)
        << "few runs met their signal; the delays miss the run";
}

const std::vector<std::string> Unshare = {"unshare", "--pid", "--fork", "--kill-child", "--"};
const std::vector<std::string> Bwrap = {
    "bwrap", "--unshare-pid", "--die-with-parent", "--dev-bind", "/", "/", "--"};

INSTANTIATE_TEST_SUITE_P(
    InEveryWidth, KillsAtAnyMoment,
    ::testing::Values(
        KillKind{"Program", {SIGKILL, SIGINT, SIGTERM, SIGHUP, SIGQUIT}, Width::Program},
        KillKind{"ProcessGroup", {SIGKILL}, Width::Group},
        KillKind{"ProgramOnExFat", {SIGKILL}, Width::Program, true},
        KillKind{"EveryProcessOfItsName", {SIGKILL}, Width::ByName, false, 300},
        KillKind{"ItsControlGroup", {SIGKILL}, Width::ControlGroup, false, 300},
        KillKind{"EndOfItsPidNamespace", {SIGKILL}, Width::PidNamespace, false, 150, Unshare},
        KillKind{"EndOfItsSandbox", {SIGKILL}, Width::PidNamespace, false, 150, Bwrap}),
    [](const auto& info) { return std::string(info.param.name); });

// Under strace, each kill's trace shows where it landed: after the new file was created and
// before it replaced the old one, for some of them. The trace follows every process of the
// save, and a replacement counts only once the call has returned.
TEST_F(KillAtAnyMoment, TracedKillsLandInsideTheSave) {
    if (!test::HaveProgram("strace")) {
        if (test::InCi()) FAIL() << "strace is needed";
        GTEST_SKIP() << "install strace to trace the kills";
    }
    const fs::path log = dir_.Path().parent_path() / (dir_.Path().filename().string() + ".trace");
    std::vector<std::string> traced = {"env",
                                       "ASAN_OPTIONS=detect_leaks=0",
                                       "strace",
                                       "-f",
                                       "-qq",
                                       "-o",
                                       log.string(),
                                       "-e",
                                       "trace=openat,linkat,rename,renameat,renameat2",
                                       "--"};
    traced.insert(traced.end(), argv_.begin(), argv_.end());
    const std::regex replaced(R"((^|\n)\d+ +rename(at2?)?\(.*\) = 0\n)");

    // About one kill in five comes after the replacement.
    test::KillMoments moments(std::chrono::microseconds(RunLength(traced) * 6 / 5), 0.2, 1222);
    int inside = 0;
    int finished = 0;
    constexpr int Runs = 300;
    for (int run = 0; run < Runs; ++run) {
        traced.back() = Mechs[run % 2];
        fs::remove(log);
        const pid_t pid = test::Spawn(traced, "/dev/null", "/dev/null", true);
        std::this_thread::sleep_for(moments.Next());
        // The whole group: strace's own child, killed before it became tkx-select, would
        // otherwise stay stopped for ever.
        ::kill(-pid, SIGKILL);
        test::Wait(pid);
        // Until the traced program is gone too, its save runs, and holds its copy.
        ASSERT_TRUE(GroupGone(pid)) << "run " << run << ": a process of the killed save stayed";
        ASSERT_NO_FATAL_FAILURE(ExpectWhole(run));
        std::string trace;
        if (fs::exists(log)) trace = ReadBytes(log);
        const bool created = trace.find("O_TMPFILE") != std::string::npos;
        if (std::regex_search(trace, replaced)) {
            ++finished;
            moments.After();
        } else {
            inside += created;
            moments.Before();
        }
        ASSERT_EQ(AfterTheNextStart(game_), "") << "run " << run;
    }
    fs::remove(log);
    std::printf(
        "%d of %d traced kills landed between the new file and its replacing the old; "
        "%d came after\n",
        inside, Runs, finished);
    EXPECT_GT(inside, 0);
    EXPECT_GT(finished, 0) << "no traced run replaced the file: the trace misses the replacement";
}

// Three saves and two loads at once, over and over, as scripts or a second window run them: no
// load breaks a save, and a save that is refused says truly why: another saved first.
TEST(SavesAndLoadsAtOnce, NoLoadBreaksASaveAndEveryRefusalIsTrue) {
    test::ScratchDir dir;
    const std::string original = MakeRecord(836, "frm00usr");
    WriteBytes(dir / "mw2prm.cfg", original);
    const std::string prefix =
        "tkx-select: mw2prm.cfg: not saved: another program replaced the "
        "file while saving";
    constexpr int Rounds = 60;
    std::mutex lock;
    std::vector<std::string> wrong;
    int refused = 0;
    const auto run = [&](const std::vector<std::string>& args, bool saving) {
        std::vector<std::string> argv = {TKX_SELECT, "-C", dir.Path().string()};
        argv.insert(argv.end(), args.begin(), args.end());
        for (int i = 0; i < Rounds; ++i) {
            const RunResult r = test::Run(argv);
            const bool ok = r.status == 0 && r.err.empty();
            // The other's file is under the name: refused, kept, or (a race between the two
            // looks) the name found leading to it.
            const bool truly = saving && r.status == 1 && r.err.rfind(prefix, 0) == 0;
            const std::lock_guard<std::mutex> hold(lock);
            refused += truly;
            if (!ok && !truly && wrong.size() < 3) {
                wrong.push_back(args[0] + " ended " + std::to_string(r.status) + ": " + r.err);
            }
        }
    };
    std::vector<std::thread> all;
    for (const char* mech : {"tbr", "nva", "bhm"})
        all.emplace_back(run, std::vector<std::string>{"set", mech}, true);
    for (int i = 0; i < 2; ++i) all.emplace_back(run, std::vector<std::string>{"show"}, false);
    for (std::thread& t : all) t.join();
    std::printf("%d of %d saves refused, another having saved first\n", refused, 3 * Rounds);
    EXPECT_EQ(wrong, std::vector<std::string>{});
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"mw2prm.cfg"});
    const std::string now = ReadBytes(dir / "mw2prm.cfg");
    ASSERT_EQ(now.size(), original.size());
    EXPECT_EQ(test::Difference(test::Patched(now, "frm00usr"), original), "")
        << "a byte outside the 'Mech field changed";
}

class SelectToolFiles : public ::testing::Test {
  protected:
    fs::path File() const { return dir_ / "mw2prm.cfg"; }
    RunResult Tool(const std::vector<std::string>& args) const {
        std::vector<std::string> argv = {TKX_SELECT, "-C", dir_.Path().string()};
        argv.insert(argv.end(), args.begin(), args.end());
        return test::Run(argv);
    }
    test::ScratchDir dir_;
};

TEST_F(SelectToolFiles, AnyByteValueAnywhereIsKept) {
    std::mt19937 random(836);
    std::uniform_int_distribution<int> byte(0, 255);
    for (const std::size_t size : {836u, 837u, 1000u, 65536u + 7u}) {
        SCOPED_TRACE(size);
        std::string original = MakeRecord(size);
        // Random bytes too, then every troublesome byte, in head, tail and any extra.
        for (std::size_t i = 0; i < size; ++i) {
            if (i % 3 == 0) original[i] = static_cast<char>(byte(random));
        }
        const char special[] = {'\r', '\n', '\0', '\x1a', '\xff'};
        for (std::size_t i = 0; i < size; i += 7) original[i] = special[(i / 7) % 5];
        original = test::Patched(original, "mdg00usr");
        WriteBytes(File(), original);

        const RunResult show = Tool({"show"});
        EXPECT_EQ(show.status, 0) << show.err;
        EXPECT_EQ(show.out, "8\tmdg\tMad Dog\n");
        const RunResult set = Tool({"set", "whk"});
        EXPECT_EQ(set.status, 0) << set.err;
        EXPECT_EQ(test::Difference(ReadBytes(File()), test::Patched(original, "whk00usr")), "");
        if (::testing::Test::HasFailure()) break;
    }
}

TEST_F(SelectToolFiles, LinksAreFollowedOrReportedMissing) {
    // Dangling: nothing to load, so it counts as missing, and the link is left as it is.
    fs::create_symlink("nowhere.cfg", File());
    const RunResult dangling = Tool({"set", "14"});
    EXPECT_EQ(dangling.status, 1);
    EXPECT_EQ(dangling.err, "tkx-select: File \"mw2prm.cfg\" not found!\n");
    EXPECT_TRUE(fs::is_symlink(File()));
    EXPECT_FALSE(fs::exists(dir_ / "nowhere.cfg"));

    // To a real file in another folder: that file is patched and the link stays a link.
    fs::create_directory(dir_ / "real");
    const std::string original = MakeRecord(836);
    WriteBytes(dir_ / "real" / "game.cfg", original);
    fs::remove(File());
    fs::create_symlink("real/game.cfg", File());
    const RunResult linked = Tool({"set", "14"});
    EXPECT_EQ(linked.status, 0) << linked.err;
    EXPECT_TRUE(fs::is_symlink(File()));
    EXPECT_EQ(fs::read_symlink(File()), "real/game.cfg");
    EXPECT_EQ(test::Difference(ReadBytes(dir_ / "real" / "game.cfg"),
                               test::Patched(original, "tbr00usr")),
              "");
}

TEST_F(SelectToolFiles, AnotherUsersFileThatMayOnlyBeReadIsRefused) {
    if (test::Unable(test::Ability::OtherUsers)) return;
    ASSERT_EQ(::chmod(dir_.Path().c_str(), 0777), 0);
    const std::string original = MakeRecord();
    WriteBytes(File(), original);
    ASSERT_EQ(::chmod(File().c_str(), 0644), 0);  // root's own; others may read it

    const RunResult show =
        test::Run(test::AsUnprivileged({TKX_SELECT, "-C", dir_.Path().string(), "show"}));
    EXPECT_EQ(show.status, 0) << show.err;
    const RunResult set =
        test::Run(test::AsUnprivileged({TKX_SELECT, "-C", dir_.Path().string(), "set", "14"}));
    EXPECT_EQ(set.status, 1);
    EXPECT_NE(set.err.find("cannot open for writing: Permission denied"), std::string::npos)
        << set.err;
    EXPECT_EQ(test::Difference(ReadBytes(File()), original), "");
    EXPECT_EQ(dir_.Entries(), std::vector<std::string>{"mw2prm.cfg"});
}

// A small file system of its own, filled up.
class FullDisk : public SelectToolFiles {
  protected:
    void SetUp() override {
        if (!test::Lacking(test::Ability::Mounts).empty()) return;
        test::PrivateMounts();
        mounted_ = ::mount("tkx-test", dir_.Path().c_str(), "tmpfs", 0, "size=64k,mode=0755") == 0;
    }
    void TearDown() override {
        if (mounted_) ::umount2(dir_.Path().c_str(), MNT_DETACH);
    }
    bool mounted_ = false;
};

TEST_F(FullDisk, SaveLeavesTheOldFileIntact) {
    const std::string original = MakeRecord();
    WriteBytes(File(), original);
    RunResult r;
    if (mounted_) {
        // Fill every block that is left.
        {
            std::ofstream filler(dir_ / "filler", std::ios::binary);
            const std::string block(4096, 'x');
            while (filler.write(block.data(), block.size())) {
            }
        }
        const std::string one(1, 'x');
        for (;;) {
            std::ofstream more(dir_ / "filler", std::ios::binary | std::ios::app);
            if (!more.write(one.data(), 1) || !more.flush()) break;
        }
        r = Tool({"set", "14"});
        fs::remove(dir_ / "filler");
    } else {
        // No file system of our own here: the disk is made full where the save writes.
        if (!test::HaveProgram("strace")) GTEST_SKIP() << "needs root (tmpfs) or strace";
        std::printf("no tmpfs could be mounted; ENOSPC is injected instead\n");
        r = test::Run({"env", "ASAN_OPTIONS=detect_leaks=0", "strace", "-qq", "-o", "/dev/null",
                       "-e", "trace=pwrite64", "-e", "inject=pwrite64:error=ENOSPC:when=1", "--",
                       TKX_SELECT, "-C", dir_.Path().string(), "set", "14"});
    }
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("No space left on device"), std::string::npos) << r.err;
    EXPECT_EQ(test::Difference(ReadBytes(File()), original), "");
    EXPECT_EQ(dir_.Entries(), std::vector<std::string>{"mw2prm.cfg"});
}

}  // namespace

// A signal that arrives while the new file is being flushed waits for the save: the file is
// the new one, whole, nothing is left, and then the signal ends the program as it would have.
class SignalDuringTheFlush : public ::testing::TestWithParam<int> {};

TEST_P(SignalDuringTheFlush, IsActedOnAfterTheSave) {
    const int signal = GetParam();
    if (!test::HaveProgram("prlimit")) {
        if (test::InCi()) FAIL() << "prlimit is needed";
        GTEST_SKIP() << "install util-linux's prlimit";
    }
    test::ScratchDir dir;
    const fs::path file = dir / "mw2prm.cfg";
    const std::string original = MakeRecord(836, "frm00usr");
    WriteBytes(file, original);
    const fs::path mark = dir.Path().parent_path() / (dir.Path().filename().string() + ".held");
    // The one fsync of the new file is held until the signal has been sent; no core file from
    // SIGQUIT.
    std::vector<std::string> argv = test::HeldAt("fsync", mark);
    argv.insert(argv.end(),
                {"prlimit", "--core=0", "--", TKX_SELECT, "-C", dir.Path().string(), "set", "tbr"});
    const pid_t tool = test::Spawn(argv);
    const bool reached = test::Reached(mark);
    if (reached) {
        EXPECT_EQ(::kill(tool, signal), 0);
    }
    fs::remove(mark);
    const int status = test::Wait(tool);
    ASSERT_TRUE(reached) << "the save never flushed";
    EXPECT_EQ(status, 128 + signal);
    EXPECT_EQ(test::Difference(ReadBytes(file), test::Patched(original, "tbr00usr")), "");
    EXPECT_EQ(Leftovers(dir.Path()), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(HeldSignals, SignalDuringTheFlush,
                         ::testing::Values(SIGINT, SIGTERM, SIGHUP, SIGQUIT),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

// Peak resident memory of a run, in KiB; status gets its exit status.
long PeakMemory(const std::vector<std::string>& argv, int& status) {
    const pid_t pid = test::Spawn(argv);
    int wstatus = 0;
    struct rusage usage {};
    while (::wait4(pid, &wstatus, 0, &usage) < 0) {
        if (errno != EINTR) return -1;
    }
    status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    return usage.ru_maxrss;
}

// A sparse 2 GiB file of that name: refused with its size, without reading it, left sparse.
TEST_F(SelectToolFiles, HugeSparseFileIsRefusedInBoundedMemory) {
    test::ScratchDir small;
    WriteBytes(small / "mw2prm.cfg", MakeRecord());
    const std::string record = MakeRecord();
    WriteBytes(File(), record);
    fs::resize_file(File(), 2ull << 30);
    struct stat before {};
    ASSERT_EQ(::stat(File().c_str(), &before), 0);

    int status = 0;
    const long huge = PeakMemory({TKX_SELECT, "-C", dir_.Path().string(), "set", "14"}, status);
    EXPECT_EQ(status, 1);
    const RunResult r = Tool({"set", "14"});
    EXPECT_EQ(r.err,
              "tkx-select: mw2prm.cfg: cannot read: the file is 2147483648 bytes long; TKX reads "
              "files of up to 1048576 bytes\n");
    const long plain = PeakMemory({TKX_SELECT, "-C", small.Path().string(), "set", "14"}, status);
    EXPECT_EQ(status, 0);
    std::printf("peak memory: %ld KiB on a sparse 2 GiB file, %ld KiB on an 836-byte file\n", huge,
                plain);
    EXPECT_LE(huge, plain * 6 / 5);

    struct stat after {};
    ASSERT_EQ(::stat(File().c_str(), &after), 0);
    EXPECT_EQ(after.st_size, before.st_size);
    EXPECT_EQ(after.st_blocks, before.st_blocks) << "the holes were filled";
    std::ifstream in(File(), std::ios::binary);
    std::string head(836, '\0');
    in.read(head.data(), 836);
    EXPECT_EQ(head, record);
}
