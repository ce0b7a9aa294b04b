#pragma once
// Helpers for the tests that need POSIX: another user, programs looked up on PATH, and drives
// mounted for a test.

#include <sys/types.h>

#include <filesystem>
#include <optional>

#include <string>
#include <utility>
#include <vector>

namespace test {

// argv prefixed so that it runs as an unprivileged user: under root (as in CI), where permission
// bits do not stop writes, as "nobody" through setpriv, its program a copy that nobody can reach
// (ReachableByOthers); otherwise as is.
[[nodiscard]] std::vector<std::string> AsUnprivileged(std::vector<std::string> argv);
// The program at path, or, under root, a copy of it in a folder that every user may enter: the
// build tree may lie in a folder that only its owner may enter, as a clone in /root does.
[[nodiscard]] std::string ReachableByOthers(const std::string& path);
// What some tests need of the machine, which a container, a chroot or a user namespace may lack.
enum class Ability {
    OtherUsers,      // as root, to become other users (a user namespace may map root alone)
    Mounts,          // a mount namespace of the test's own, with / a mount point made private
    LoopDevices,     // loop devices, and block devices mounted from them
    Fuse,            // /dev/fuse
    HostSys,         // /sys showing this machine's own loop devices, as /dev does
    UserNamespaces,  // unshare making a user namespace that maps root
};
// Empty where the tests have it; otherwise why not, in a few words.
[[nodiscard]] std::string Lacking(Ability ability);
// True where it is lacking, and then the running test is skipped with "needs WHAT: WHY", or
// failed in CI, which has every ability; the caller returns.
[[nodiscard]] bool Unable(Ability ability);

// The user AsUnprivileged runs as.
[[nodiscard]] uid_t UnprivilegedUid();
[[nodiscard]] gid_t UnprivilegedGid();

// Starts argv (looked up on PATH) with its standard input empty and its output going to the
// files out and err; Wait returns its exit status, or 128 + the signal that ended it. With
// ownGroup, it leads a process group of its own, which kill(-pid, ...) ends whole.
[[nodiscard]] pid_t Spawn(const std::vector<std::string>& argv,
                          const std::string& out = "/dev/null",
                          const std::string& err = "/dev/null", bool ownGroup = false);
int Wait(pid_t pid);
// The program's path when it is on PATH, else empty.
[[nodiscard]] std::string FindProgram(const std::string& name);
[[nodiscard]] inline bool HaveProgram(const std::string& name) {
    return !FindProgram(name).empty();
}

// Runs argv to its end; throws std::runtime_error, with its standard error, when it fails.
void Must(const std::vector<std::string>& argv);

// Gives this process a mount namespace of its own, that shares nothing with the one it came
// from: what it and its children mount is seen by them alone, and the kernel takes it down when
// the last of them ends, killed or not. Call it from the thread that mounts, before the first
// mount; later calls do nothing. Needs root.
void PrivateMounts();

// What a file of /proc holds, read whole; empty where it cannot be read, as a file of another
// process's once that process has ended, even in the middle of the read (ESRCH).
[[nodiscard]] std::string ReadProcFile(const std::string& path);

// One line of a mountinfo file.
struct Mount {
    std::string point;
    std::string type;
    std::string source;
};
// The mounts that a process sees, in the order its mountinfo lists them.
[[nodiscard]] std::vector<Mount> Mounts(const std::string& mountinfo = "/proc/self/mountinfo");

// A loop device on the open file image, that lets itself go when its last user closes it, so on
// its unmount, or when whatever holds it is killed. The object holds it open until then: it
// must live until a mount or a driver holds the device.
class LoopDevice {
  public:
    explicit LoopDevice(int image);
    LoopDevice(const LoopDevice&) = delete;
    LoopDevice& operator=(const LoopDevice&) = delete;
    ~LoopDevice();
    [[nodiscard]] const std::string& Name() const noexcept { return name_; }
    [[nodiscard]] int Fd() const noexcept { return fd_; }

  private:
    std::string name_;
    int fd_ = -1;
};

// A program (a FUSE driver) run as the child of a keeper process outside this process's tree of
// children, which a time limit's kill of the tree (as ctest's) does not reach. When this process
// ends, however it ends, or the object goes, the keeper kills the program, waits until it is
// gone, and only then ends: a FUSE driver of a block device that is the last process of its
// mount namespace would wait for ever on itself as the kernel takes its mount down.
class KeptProcess {
  public:
    // Its standard input empty, both outputs going to the open file output.
    KeptProcess(const std::vector<std::string>& argv, int output);
    KeptProcess(const KeptProcess&) = delete;
    KeptProcess& operator=(const KeptProcess&) = delete;
    ~KeptProcess();
    // True once the program has ended, waiting up to within for it; Status then tells how.
    bool Ended(int withinMs);
    // As Wait gives it; -1 when the keeper could not say.
    [[nodiscard]] int Status() const noexcept { return status_; }

  private:
    int tie_ = -1;     // closed, it has the keeper end the program
    int report_ = -1;  // the program's status, then the keeper's end
    int status_ = -1;
    bool ended_ = false;
};

// A 16 MiB drive on a LoopDevice, made by mkfs (the command, to which the device is added) and
// mounted on folder by mount: mount itself, or a FUSE driver, kept in the foreground as a
// KeptProcess (the device and folder are added). Unmounted when the object goes; when
// the test is killed instead, nothing of it outlives the test: it is mounted among the process's
// PrivateMounts, and its image has no name. The folder stays, empty. Needs root.
class FuseDrive {
  public:
    FuseDrive(const std::filesystem::path& folder, std::vector<std::string> mkfs,
              std::vector<std::string> mount);
    FuseDrive(const std::filesystem::path& folder, const std::string& mkfs,
              std::vector<std::string> mount)
        : FuseDrive(folder, std::vector<std::string>{mkfs}, std::move(mount)) {}
    FuseDrive(const FuseDrive&) = delete;
    FuseDrive& operator=(const FuseDrive&) = delete;
    ~FuseDrive();

  private:
    std::filesystem::path folder_;
    std::optional<KeptProcess> driver_;
};

}  // namespace test
