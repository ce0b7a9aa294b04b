/*
 * Lets tests find out what the machine allows, run programs as another user, and mount small real
 * drives that go away with the test. A test first asks whether an ability is there and is skipped,
 * or fails in CI, when it is not. A mounted drive joins the pieces: it enters a private mount
 * namespace, attaches an unlinked image file to a loop device, formats it, then mounts it by the
 * kernel or by a FUSE driver held as a kept process. Descriptor lifetimes carry the cleanup:
 * closing the last one frees the image, the loop device or the driver.
 */
#include "PosixSupport.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/loop.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "Support.h"

namespace test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Reads errno as it throws, so it must directly follow the call that failed.
[[noreturn]] void Fail(const std::string& what) {
    throw std::system_error(errno, std::generic_category(), what);
}

// Holds -1 when moved from, released, or given a failed open, and closes nothing then; so the
// result of open() can be wrapped first and checked afterwards.
class OwnedFd {
  public:
    explicit OwnedFd(int fd) : fd_(fd) {}
    OwnedFd(OwnedFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    OwnedFd(const OwnedFd&) = delete;
    OwnedFd& operator=(const OwnedFd&) = delete;
    ~OwnedFd() {
        if (fd_ >= 0) ::close(fd_);
    }
    [[nodiscard]] int Get() const noexcept { return fd_; }
    [[nodiscard]] int Release() noexcept { return std::exchange(fd_, -1); }

  private:
    int fd_;
};

// Turns the octal escapes of the mount table back into bytes: in "my\040disk" the digits 040 are
// 32, a space, and i skips the three digits. A backslash with fewer than three characters after it
// is copied as it stands.
std::string Unescaped(const std::string& field) {
    std::string text;
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            text += static_cast<char>(std::stoi(field.substr(i + 1, 3), nullptr, 8));
            i += 3;
        } else {
            text += field[i];
        }
    }
    return text;
}

// What keeps each FUSE driver in the foreground, a child of the test rather than a daemon.
const std::map<std::string, std::vector<std::string>> Foreground = {
    {"mount.exfat-fuse", {"-d"}},  // its only way: debugging, which implies the foreground
    {"ntfs-3g", {"-o", "no_detach"}},
    {"fusefat", {"-f"}},
};

// True when the id map of this process (/proc/self/uid_map or gid_map) maps every id up to
// nobody's.
bool MapsOtherIds(const std::string& map) {
    std::istringstream in(ReadProcFile(map));
    unsigned long long inside = 0, outside = 0, count = 0;
    while (in >> inside >> outside >> count) {
        // A line "0 0 4294967295" passes; "0 1000 1", a map with root alone in it, does not. Ids 0
        // to 65534 are 65535 ids, hence a count above 65534.
        if (inside == 0 && count > 65534) return true;
    }
    return false;
}

// The loop devices a folder lists by name (/dev, or /sys/block), sorted.
std::vector<std::string> LoopNames(const fs::path& folder) {
    std::vector<std::string> names;
    // With the error code, a folder that cannot be opened gives an empty list instead of an
    // exception.
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        // Takes "loop0" and "loop12", but neither "loop" alone nor "loop-control".
        if (name.size() > 4 && name.rfind("loop", 0) == 0 &&
            name.find_first_not_of("0123456789", 4) == std::string::npos) {
            names.push_back(name);
        }
    }
    // Directory order is unspecified, and callers compare two of these lists element by element.
    std::sort(names.begin(), names.end());
    return names;
}

// Why a mount namespace of a child's own with / made private cannot be had, empty when it can.
std::string MountsLacking() {
    int pipe[2];
    if (::pipe2(pipe, O_CLOEXEC) != 0) return std::string("pipe: ") + std::strerror(errno);
    // Tried in a child, because unshare() cannot simply be undone: the caller's own mounts stay as
    // they are whatever the answer.
    const pid_t child = ::fork();
    if (child == 0) {
        // The sign tells which step failed: a positive errno is from unshare(), a negated one from
        // mount(), and 0 means both worked.
        int why = 0;
        if (::unshare(CLONE_NEWNS) != 0) {
            why = errno;
        } else if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            why = -errno;
        }
        (void)!::write(pipe[1], &why, sizeof why);
        ::_exit(0);
    }
    ::close(pipe[1]);
    int why = 0;
    // The parent has closed its writing end by now, so if the child died without a word, or was
    // never made, read() returns 0 here rather than waiting for ever.
    const bool read = child > 0 && ::read(pipe[0], &why, sizeof why) == sizeof why;
    ::close(pipe[0]);
    if (child > 0) ::waitpid(child, nullptr, 0);
    if (!read) return "cannot start a process to try";
    if (why > 0) return std::string("no mount namespace of its own: ") + std::strerror(why);
    if (why < 0) return std::string("cannot make / private: ") + std::strerror(-why);
    return "";
}

const char* AbilityName(Ability ability) {
    switch (ability) {
        case Ability::OtherUsers:
            return "other users";
        case Ability::Mounts:
            return "a mount namespace";
        case Ability::LoopDevices:
            return "loop devices";
        case Ability::Fuse:
            return "FUSE";
        case Ability::HostSys:
            return "this machine's /sys";
        case Ability::UserNamespaces:
            return "user namespaces";
    }
    return "";
}

}  // namespace

// Answers with the reason the ability is missing, or an empty string when it is there. It tries
// the real thing where it can, since being root in a container or user namespace proves little.
std::string Lacking(Ability ability) {
    const bool root = ::geteuid() == 0;
    switch (ability) {
        case Ability::OtherUsers:
            if (!root) return "not root";
            if (!MapsOtherIds("/proc/self/uid_map") || !MapsOtherIds("/proc/self/gid_map")) {
                return "this root's user namespace maps no other user";
            }
            return "";
        case Ability::Mounts:
            if (!root) return "not root";
            return MountsLacking();
        case Ability::LoopDevices: {
            if (std::string why = Lacking(Ability::Mounts); !why.empty()) return why;
            // Block devices are mounted only from the machine's first user namespace, whose map
            // is the whole range.
            if (ReadProcFile("/proc/self/uid_map").find("4294967295") == std::string::npos) {
                return "a user namespace mounts no block device";
            }
            const OwnedFd control(::open("/dev/loop-control", O_RDWR | O_CLOEXEC));
            if (control.Get() < 0) return std::string("/dev/loop-control: ") + std::strerror(errno);
            return "";
        }
        case Ability::Fuse: {
            const OwnedFd fuse(::open("/dev/fuse", O_RDWR | O_CLOEXEC));
            if (fuse.Get() < 0) return std::string("/dev/fuse: ") + std::strerror(errno);
            return "";
        }
        case Ability::UserNamespaces:
            if (Run({"unshare", "--user", "--map-root-user", "true"}).status != 0) {
                return "unshare cannot make one here";
            }
            return "";
        case Ability::HostSys:
            if (LoopNames("/sys/block") != LoopNames("/dev")) {
                return "/sys/block lists other loop devices than /dev: another machine's /sys";
            }
            return "";
    }
    return "";
}

// On true the test must return at once: the skip or failure is already recorded, but nothing here
// ends the caller.
bool Unable(Ability ability) {
    const std::string why = Lacking(ability);
    if (why.empty()) return false;
    const std::string said = std::string("needs ") + AbilityName(ability) + ": " + why;
    if (InCi()) {
        ADD_FAILURE() << said;
    } else {
        // GTEST_SKIP() contains a return without a value, which a function returning bool cannot
        // hold; the lambda takes that return, and control goes on to the return below.
        [&] { GTEST_SKIP() << said; }();
    }
    return true;
}

uid_t UnprivilegedUid() {
    return ::geteuid() == 0 ? 65534 : ::geteuid();
}
gid_t UnprivilegedGid() {
    return ::geteuid() == 0 ? 65534 : ::getegid();
}

// Root's files may lie in folders closed to other users, so root gets a copy of the program that
// others can read and run. Each path is copied once and later calls return the same copy; the lock
// covers both the map and the copying.
std::string ReachableByOthers(const std::string& path) {
    if (::geteuid() != 0) return path;
    static std::mutex lock;
    static std::map<std::string, std::string> copies;
    static const ScratchDir folder;
    const std::lock_guard<std::mutex> held(lock);
    // The entry is added before the folder is named, so copies.size() already counts it: the first
    // copy goes into "1", the second into "2".
    auto [it, added] = copies.try_emplace(path);
    if (!added) return it->second;
    // One folder a copy, so that each keeps its own name.
    const fs::path target = folder / std::to_string(copies.size()) / fs::path(path).filename();
    fs::create_directories(target.parent_path());
    fs::copy_file(path, target);
    // Both folders need the execute bit as well as the file, or another user could not pass
    // through them to reach it. The result is mode 0755 on all three.
    for (const fs::path& p : {folder.Path(), target.parent_path(), target}) {
        fs::permissions(p, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec);
    }
    it->second = target.string();
    return it->second;
}

std::vector<std::string> AsUnprivileged(std::vector<std::string> argv) {
    if (::geteuid() != 0) return argv;
    // Only a name with a slash is a path that may be out of reach; a bare name is left for setpriv
    // to find on PATH.
    if (argv[0].find('/') != std::string::npos) argv[0] = ReachableByOthers(argv[0]);
    std::vector<std::string> wrapped = {"setpriv", "--reuid=" + std::to_string(UnprivilegedUid()),
                                        "--regid=" + std::to_string(UnprivilegedGid()),
                                        "--clear-groups", "--"};
    wrapped.insert(wrapped.end(), argv.begin(), argv.end());
    return wrapped;
}

std::string FindProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    std::size_t start = 0;
    // For "/a:/b", of size 5, start is 0, then 3, then 6, which ends the loop; <= lets an empty
    // last entry count too. An absolute name replaces the folder it is joined to, so it is checked
    // as it stands.
    while (start <= dirs.size()) {
        const std::size_t end = std::min(dirs.find(':', start), dirs.size());
        const fs::path candidate = fs::path(dirs.substr(start, end - start)) / name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        start = end + 1;
    }
    return "";
}

void Must(const std::vector<std::string>& argv) {
    const RunResult r = Run(argv);
    if (r.status != 0) throw std::runtime_error(argv[0] + " failed: " + r.err);
}

void PrivateMounts() {
    // A static, so that the namespace is entered once however many drives are made. If the lambda
    // throws, the static stays unset and the next call tries again. unshare() moves only the
    // calling thread, and threads and processes started from it afterwards inherit the namespace.
    static const bool entered = [] {
        if (::unshare(CLONE_NEWNS) != 0) Fail("cannot make a mount namespace");
        // Mounts made here would otherwise show, and stay, where / is shared.
        if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            Fail("cannot make / private");
        }
        return true;
    }();
    static_cast<void>(entered);
}

// Reads until end of file, because files in /proc generally report a size of 0. A failed open or
// read gives an empty string, so callers see "nothing listed" rather than an error.
std::string ReadProcFile(const std::string& path) {
    const OwnedFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.Get() < 0) return {};
    std::string bytes;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd.Get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return {};
        if (n == 0) return bytes;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
}

std::vector<Mount> Mounts(const std::string& mountinfo) {
    std::istringstream in(ReadProcFile(mountinfo));
    std::vector<Mount> mounts;
    // ID PARENT MAJOR:MINOR ROOT POINT OPTIONS [OPTIONAL...] - TYPE SOURCE SUPER-OPTIONS
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::string field;
        Mount mount;
        // Each of the five fields overwrites the last, so the fifth, the mount point, is what
        // remains.
        for (int i = 0; i < 5 && fields >> field; ++i) mount.point = Unescaped(field);
        // The number of optional fields varies from line to line, so the lone "-" is the only sure
        // mark of where the type begins.
        while (fields >> field && field != "-") {
        }
        fields >> mount.type >> field;
        mount.source = Unescaped(field);
        mounts.push_back(std::move(mount));
    }
    return mounts;
}

LoopDevice::LoopDevice(int image) {
    const OwnedFd control(::open("/dev/loop-control", O_RDWR | O_CLOEXEC));
    if (control.Get() < 0) Fail("cannot open /dev/loop-control");
    // Other test runs take loop devices at the same moment: one taken between the search and
    // the attach is tried again.
    for (int attempt = 0; attempt < 20; ++attempt) {
        const int number = ::ioctl(control.Get(), LOOP_CTL_GET_FREE);
        if (number < 0) Fail("no free loop device");
        name_ = "/dev/loop" + std::to_string(number);
        OwnedFd loop(::open(name_.c_str(), O_RDWR | O_CLOEXEC));
        if (loop.Get() < 0) Fail("cannot open " + name_);
        loop_config config{};
        config.fd = static_cast<__u32>(image);
        // The kernel detaches the device at its last close. The descriptor kept in fd_ therefore
        // holds it until a mount or a driver has opened it too.
        config.info.lo_flags = LO_FLAGS_AUTOCLEAR;
        if (::ioctl(loop.Get(), LOOP_CONFIGURE, &config) == 0) {
            fd_ = loop.Release();
            return;
        }
        if (errno != EBUSY) Fail("cannot attach " + name_);
    }
    throw std::runtime_error("every free loop device was taken before it could be attached");
}

LoopDevice::~LoopDevice() {
    ::close(fd_);
}

// Three processes come from here: a middle one that ends at once, the keeper, and the program. The
// tie pipe tells the keeper that the owner is gone, even when the owner was killed and ran no
// destructor; the report pipe brings back one byte of status.
KeptProcess::KeptProcess(const std::vector<std::string>& argv, int output) {
    const std::string program = FindProgram(argv[0]);
    if (program.empty()) throw std::runtime_error(argv[0] + " is not on PATH");
    // The argument array is built before the fork, since allocating memory in the child of a
    // threaded process may deadlock.
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    int tie[2];
    int report[2];
    if (::pipe2(tie, O_CLOEXEC) != 0) Fail("pipe");
    if (::pipe2(report, O_CLOEXEC) != 0) {
        ::close(tie[0]);
        ::close(tie[1]);
        Fail("pipe");
    }
    const pid_t middle = ::fork();
    if (middle == 0) {
        // Only calls that are safe after a fork from here on. The keeper is a grandchild, so
        // that it leaves this process's tree.
        ::close(tie[1]);
        ::close(report[0]);
        if (::fork() != 0) ::_exit(0);
        const pid_t child = ::fork();
        if (child == 0) {
            const int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
            // Descriptors made by dup2() do not carry close-on-exec, so these three outlive
            // execv() while the pipes close.
            if (in >= 0 && ::dup2(in, 0) >= 0 && ::dup2(output, 1) >= 0 && ::dup2(output, 2) >= 0) {
                ::execv(program.c_str(), args.data());
            }
            ::_exit(127);
        }
        int status = 0;
        // Nothing is written to the tie, so poll() wakes only on its closing; its 50 ms limit sets
        // how often the program's own end is looked for.
        for (pollfd owner{tie[0], POLLIN, 0}; child > 0;) {
            // The owner's end of the tie is closed: it has ended, or let the program go.
            if (::poll(&owner, 1, 50) > 0) {
                ::kill(child, SIGKILL);
                ::waitpid(child, &status, 0);
                break;
            }
            if (::waitpid(child, &status, WNOHANG) == child) break;
        }
        // Follows the shell: exit 3 is told as 3, death by SIGKILL (9) as 137. 127 also stands for
        // a program that could not be started, 255 for a failed fork.
        const unsigned char said = child < 0           ? 255
                                   : WIFEXITED(status) ? WEXITSTATUS(status)
                                                       : 128 + WTERMSIG(status);
        if (::write(report[1], &said, 1) < 0) ::_exit(1);
        ::_exit(0);
    }
    ::close(tie[0]);
    ::close(report[1]);
    tie_ = tie[1];
    report_ = report[0];
    if (middle < 0) Fail("fork");
    ::waitpid(middle, nullptr, 0);
}

bool KeptProcess::Ended(int withinMs) {
    pollfd keeper{report_, POLLIN, 0};
    // The status byte can be read only once, so ended_ remembers that it came. A keeper that died
    // without writing also counts as ended, and status_ keeps its earlier value.
    if (!ended_ && ::poll(&keeper, 1, withinMs) > 0) {
        unsigned char said = 0;
        if (::read(report_, &said, 1) == 1) status_ = said;
        ended_ = true;
    }
    return ended_;
}

KeptProcess::~KeptProcess() {
    ::close(tie_);
    // The keeper's end: once it comes, the program is gone.
    pollfd keeper{report_, POLLIN, 0};
    // The first read may still find the status byte, the next the end of file, which stops the
    // loop. Each wait is limited to 10 s, so a stuck program cannot hang the test.
    for (char said = 0; ::poll(&keeper, 1, 10000) > 0 && ::read(report_, &said, 1) > 0;) {
    }
    ::close(report_);
}

FuseDrive::FuseDrive(const fs::path& folder, std::vector<std::string> mkfs,
                     std::vector<std::string> mount)
    : folder_(folder) {
    PrivateMounts();
    fs::create_directories(folder);
    // The mount table lists resolved paths, so a point reached through a link would never match in
    // the search below.
    const std::string point = fs::canonical(folder);
    const std::string imagePath = point + ".img";
    const OwnedFd image(::open(imagePath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (image.Get() < 0) Fail("cannot create " + imagePath);
    ::unlink(imagePath.c_str());
    if (::ftruncate(image.Get(), 16 << 20) != 0) Fail("cannot size " + imagePath);
    // Let go when the constructor returns; by then the mount or the driver holds the device, which
    // frees itself once they are gone.
    const LoopDevice loop(image.Get());
    mkfs.push_back(loop.Name());
    Must(mkfs);
    const std::string program = mount[0];
    mount.insert(mount.end(), {loop.Name(), point});
    if (program == "mount") {
        Must(mount);
        return;
    }
    const auto foreground = Foreground.find(program);
    if (foreground == Foreground.end()) {
        throw std::invalid_argument(program + " is no FUSE driver these tests know");
    }
    // The options go right after the program's name: "ntfs-3g", "-o", "no_detach", then the device
    // and the mount point.
    mount.insert(mount.begin() + 1, foreground->second.begin(), foreground->second.end());
    // Its output, the debugging included, goes to a file without a name, read if it fails.
    const fs::path logPath = fs::path(point) += ".log";
    const OwnedFd log(::open(logPath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (log.Get() < 0) Fail("cannot create " + logPath.string());
    ::unlink(logPath.c_str());
    driver_.emplace(mount, log.Get());
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    for (;;) {
        const std::vector<Mount> mounts = Mounts();
        // A driver in the foreground gives no sign that it is ready, so the mount table is asked.
        // The prefix matches both "fuse" and "fuseblk".
        if (std::any_of(mounts.begin(), mounts.end(), [&](const Mount& m) {
                return m.point == point && m.type.rfind("fuse", 0) == 0;
            })) {
            return;
        }
        // Also the pause between two looks at the table, cut short when the driver ends.
        const bool ended = driver_->Ended(10);
        if (ended || std::chrono::steady_clock::now() > deadline) {
            const int status = driver_->Status();
            // Ended before the log is read, so that its last output is in it; the status is taken
            // first because it goes with the object.
            driver_.reset();
            std::string said(4096, '\0');
            // Reads from offset 0 explicitly: the driver shares this file's offset, which its
            // writes have moved to the end.
            const ssize_t got = ::pread(log.Get(), said.data(), said.size(), 0);
            said.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
            throw std::runtime_error(
                program +
                (ended ? " ended with " + std::to_string(status) : " did not mount in 10 s") +
                ": " + said);
        }
    }
}

// The unmount comes first, as it is what makes a driver end by itself. The driver_ member is
// destroyed only after this body, and that is where one still running is killed.
FuseDrive::~FuseDrive() {
    ::umount2(folder_.c_str(), MNT_DETACH);
    // Unmounted, a driver ends by itself; one that does not is killed.
    if (driver_) driver_->Ended(10000);
}

}  // namespace test
