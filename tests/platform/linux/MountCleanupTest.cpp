// Tests killed with drives mounted, by SIGKILL as ctest's time limit kills them: once they are
// gone, nothing of their drives stays, no mount, no loop device, no driver, and no image.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/loop.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "PosixSupport.h"
#include "Support.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A test to kill, run with its temporary folder (TMPDIR) one of this test's own.
struct Victim {
    const char* name;
    std::vector<std::string> argv;
    std::vector<std::string> tools;
    std::size_t mounts;  // how many it has under its temporary folder once it is to be killed
    std::size_t loops;   // and how many loop devices on images there
    bool alone;          // only it is killed; else its children with it, as ctest kills
    bool filesStay;      // its own files in the folder stay, as any killed test's do
};

void PrintTo(const Victim& victim, std::ostream* out) {
    *out << victim.name;
}

const std::vector<std::string> Drives = {"exfat", "ext4", "ntfs", "fat"};
const std::vector<std::string> DriveTools = {
    "mkfs.exfat", "mount.exfat-fuse", "mkfs.ext4", "mkfs.ntfs", "ntfs-3g", "mkfs.fat", "fusefat"};
std::vector<std::string> HoldDrives() {
    std::vector<std::string> argv = {HOLD_DRIVES};
    argv.insert(argv.end(), Drives.begin(), Drives.end());
    return argv;
}

// The script's tkx-select hangs, with the drive mounted, till the time limit.
const Victim Victims[] = {
    {"DrivesKilledAlone", HoldDrives(), DriveTools, 4, 4, true, false},
    {"DrivesKilledWithTheirChildren", HoldDrives(), DriveTools, 4, 4, false, false},
    {"KillLoopOnExFat",
     {ROBUSTNESS_TESTS, "--gtest_filter=*KillsAtAnyMoment*/ProgramOnExFat"},
     {"mkfs.exfat", "mount.exfat-fuse"},
     1,
     1,
     false,
     true},
    {"LetterCaseOnExFat",
     {"env", "TKX_SELECT=sleep-for-ever", "FUSE_DRIVER=" FUSE_DRIVER, "bash", LETTER_CASE, "exfat"},
     {"unshare", "mkfs.exfat", "mount.exfat-fuse"},
     2,
     1,
     false,
     false},
    {"LetterCaseOnExt4",
     {"env", "TKX_SELECT=sleep-for-ever", "FUSE_DRIVER=" FUSE_DRIVER, "bash", LETTER_CASE, "ext4"},
     {"unshare", "mkfs.ext4"},
     2,
     1,
     false,
     false},
};

bool Under(const std::string& path, const fs::path& folder) {
    return path.rfind(folder.string() + "/", 0) == 0;
}

// A loop device's file, named from the root of the mount namespace that attached it: in a
// chroot, that root lies outside this process's own, and the name begins with the path to it.
// The scratch folder's name is unique enough to be found after such a beginning.
bool BackedFrom(const std::string& file, const fs::path& folder) {
    return file.find(folder.string() + "/") != std::string::npos;
}

std::string Link(const fs::path& path) {
    std::error_code ec;
    return fs::read_symlink(path, ec).string();
}

// A process as /proc/PID/stat gives it: its name, state, parent and start time.
struct Process {
    std::string name;
    char state = '?';
    pid_t parent = 0;
    std::string started;
};
std::optional<Process> Stat(pid_t pid) {
    const std::string stat = test::ReadProcFile("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos) return std::nullopt;
    Process process;
    process.name = stat.substr(open + 1, close - open - 1);
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    fields >> process.state >> process.parent;
    for (int i = 5; i < 22 && fields >> field; ++i) {
    }
    process.started = field;
    return process;
}

std::vector<pid_t> Pids() {
    std::vector<pid_t> pids;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") == std::string::npos)
            pids.push_back(std::stoi(name));
    }
    return pids;
}

std::vector<pid_t> Children(pid_t parent) {
    std::vector<pid_t> children;
    for (const pid_t pid : Pids()) {
        const std::optional<Process> p = Stat(pid);
        if (p && p->parent == parent) children.push_back(pid);
    }
    return children;
}

// As ctest ends a test past its time: stopped, so that it starts no more, its children ended
// the same way, then killed.
void KillWithChildren(pid_t pid) {
    ::kill(pid, SIGSTOP);
    for (const pid_t child : Children(pid)) KillWithChildren(child);
    ::kill(pid, SIGKILL);
}

// Loop devices with their backing files' device and inode, as losetup lists them.
struct Loop {
    std::string device;
    std::string backing;  // MAJOR:MINOR INODE
    std::string file;
};
std::vector<Loop> Loops() {
    const test::RunResult listed = test::Run({"losetup", "--list", "--noheadings", "--raw",
                                              "--output", "NAME,BACK-MAJ:MIN,BACK-INO,BACK-FILE"});
    std::vector<Loop> loops;
    std::istringstream lines(listed.out);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        Loop loop;
        std::string inode;
        fields >> loop.device >> loop.backing >> inode;
        loop.backing += " " + inode;
        std::getline(fields >> std::ws, loop.file);
        // losetup --raw writes a space as \x20.
        for (std::size_t at; (at = loop.file.find("\\x20")) != std::string::npos;) {
            loop.file.replace(at, 4, " ");
        }
        loops.push_back(loop);
    }
    return loops;
}

class KilledWithDrives : public ::testing::TestWithParam<Victim> {
  protected:
    void SetUp() override {
        for (const test::Ability needed :
             {test::Ability::LoopDevices, test::Ability::Fuse, test::Ability::HostSys}) {
            if (test::Unable(needed)) return;
        }
        for (const std::string& tool : GetParam().tools) {
            if (!test::HaveProgram(tool)) {
                if (test::InCi()) FAIL() << tool << " is needed; scripts/deps installs it";
                GTEST_SKIP() << "install " << tool;
            }
        }
        // The scripts' tkx-select, which never ends.
        const fs::path sleeper = bin_ / "sleep-for-ever";
        test::WriteBytes(sleeper, "#!/bin/sh\nexec sleep 300\n");
        fs::permissions(sleeper, fs::perms::owner_all);
    }

    // What is of the victim while it runs: the processes of its mount namespace, where it has
    // one, and its children; and loop devices on files in its temporary folder.
    void Record(pid_t victim) {
        namespace_ = Link("/proc/" + std::to_string(victim) + "/ns/mnt");
        const bool own = namespace_ != Link("/proc/self/ns/mnt");
        std::vector<pid_t> family = {victim};
        for (std::size_t i = 0; i < family.size(); ++i) {
            for (const pid_t child : Children(family[i])) family.push_back(child);
        }
        for (const pid_t pid : Pids()) {
            const bool inside =
                own && Link("/proc/" + std::to_string(pid) + "/ns/mnt") == namespace_;
            if (inside || std::find(family.begin(), family.end(), pid) != family.end()) {
                if (const std::optional<Process> p = Stat(pid)) processes_[pid] = *p;
            }
        }
        for (const Loop& loop : Loops()) {
            if (BackedFrom(loop.file, tmp_.Path())) loops_.push_back(loop);
        }
    }

    // What is left of the victim, each thing said once.
    std::vector<std::string> Remains() const {
        std::vector<std::string> left;
        for (const test::Mount& m : test::Mounts()) {
            if (Under(m.point, tmp_.Path())) left.push_back(m.type + " mounted on " + m.point);
        }
        const std::vector<Loop> now = Loops();
        for (const Loop& loop : loops_) {
            for (const Loop& still : now) {
                if (still.device == loop.device && still.backing == loop.backing) {
                    left.push_back(loop.device + " attached to " + loop.file);
                }
            }
        }
        for (const auto& [pid, process] : processes_) {
            const std::optional<Process> still = Stat(pid);
            if (!still || still->started != process.started || still->state == 'Z') continue;
            std::string said = "process " + std::to_string(pid) + " (" + process.name + ")";
            const char* joint = ", which keeps mounted: ";
            for (const test::Mount& m :
                 test::Mounts("/proc/" + std::to_string(pid) + "/mountinfo")) {
                if (Under(m.point, tmp_.Path())) {
                    said += joint + m.type + " on " + m.point;
                    joint = ", ";
                }
            }
            left.push_back(said);
        }
        return left;
    }

    // After a failure, what was left is taken down, so that the next run starts clean.
    void TakeDown() const {
        for (const auto& [pid, process] : processes_) {
            const std::optional<Process> still = Stat(pid);
            if (still && still->started == process.started) ::kill(pid, SIGKILL);
        }
        std::vector<test::Mount> mounts = test::Mounts();
        for (auto m = mounts.rbegin(); m != mounts.rend(); ++m) {
            if (Under(m->point, tmp_.Path())) ::umount2(m->point.c_str(), MNT_DETACH);
        }
        for (const Loop& loop : loops_) {
            const int fd = ::open(loop.device.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd >= 0) {
                ::ioctl(fd, LOOP_CLR_FD, 0);
                ::close(fd);
            }
        }
    }

    test::ScratchDir bin_;
    test::ScratchDir tmp_;
    std::string namespace_;
    std::map<pid_t, Process> processes_;
    std::vector<Loop> loops_;
};

TEST_P(KilledWithDrives, LeaveNoMountLoopDeviceOrDriver) {
    const Victim& victim = GetParam();
    std::vector<std::string> argv = {"env", "TMPDIR=" + tmp_.Path().string(),
                                     "PATH=" + bin_.Path().string() + ":" + std::getenv("PATH")};
    argv.insert(argv.end(), victim.argv.begin(), victim.argv.end());
    const pid_t pid = test::Spawn(argv, bin_ / "out", bin_ / "err");

    // Killed once its drives are mounted, in its own view.
    const std::string mountinfo = "/proc/" + std::to_string(pid) + "/mountinfo";
    const auto deadline = Clock::now() + 60s;
    std::size_t mounted = 0;
    while (mounted < victim.mounts) {
        mounted = 0;
        for (const test::Mount& m : test::Mounts(mountinfo)) mounted += Under(m.point, tmp_.Path());
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            FAIL() << "it ended by itself, status " << status << ", with " << mounted
                   << " mounts: " << test::ReadBytes(bin_ / "out") << test::ReadBytes(bin_ / "err");
        }
        if (Clock::now() > deadline) {
            KillWithChildren(pid);
            test::Wait(pid);
            FAIL() << "it mounted " << mounted << " of " << victim.mounts << " in 60 s";
        }
        std::this_thread::sleep_for(5ms);
    }
    Record(pid);
    if (victim.alone) {
        ::kill(pid, SIGKILL);
    } else {
        KillWithChildren(pid);
    }
    test::Wait(pid);
    // Checked after the kill, so that a failure still takes down what is left.
    EXPECT_EQ(loops_.size(), victim.loops) << "loop devices on its images while it ran";

    std::vector<std::string> left = Remains();
    for (const auto until = Clock::now() + 10s; !left.empty() && Clock::now() < until;
         left = Remains()) {
        std::this_thread::sleep_for(20ms);
    }
    if (!left.empty()) {
        std::string said;
        for (const std::string& thing : left) said += "\n  " + thing;
        ADD_FAILURE() << "10 s after the kill, still there:" << said;
        TakeDown();
    }

    std::string files;
    std::string folders;
    for (const auto& entry : fs::recursive_directory_iterator(tmp_.Path())) {
        const std::string name = fs::relative(entry.path(), tmp_.Path()).string();
        (entry.is_directory() ? folders : files) += " " + name;
    }
    if (!victim.filesStay) {
        EXPECT_EQ(files, "") << "files left in its temporary folder";
    }
    std::printf("left in its temporary folder: folders%s; files%s\n",
                folders.empty() ? " none" : folders.c_str(),
                files.empty() ? " none" : files.c_str());
}

INSTANTIATE_TEST_SUITE_P(AsATimeLimitKills, KilledWithDrives, ::testing::ValuesIn(Victims),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
