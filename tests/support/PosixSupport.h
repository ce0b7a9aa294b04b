#pragma once
// Helpers for the tests that need POSIX: another user, and programs looked up on PATH.

#include <sys/types.h>

#include <filesystem>

#include <string>
#include <utility>
#include <vector>

namespace test {

// argv prefixed so that it runs as an unprivileged user: under root (as in CI), where permission
// bits do not stop writes, as "nobody" through setpriv; otherwise as is.
[[nodiscard]] std::vector<std::string> AsUnprivileged(std::vector<std::string> argv);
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

// True when the program is on PATH.
[[nodiscard]] bool HaveProgram(const std::string& name);

// Runs argv to its end; throws std::runtime_error, with its standard error, when it fails.
void Must(const std::vector<std::string>& argv);

// A 16 MiB file system image, made by mkfs (the command, to which the image is added) and
// mounted on folder by mount (the command, a FUSE driver or mount itself, to which the image,
// or its loop device where blockDevice says so, and folder are added); unmounted, and its loop
// device let go, when the object goes. Needs root.
class FuseDrive {
  public:
    FuseDrive(const std::filesystem::path& image, const std::filesystem::path& folder,
              std::vector<std::string> mkfs, std::vector<std::string> mount, bool blockDevice);
    FuseDrive(const std::filesystem::path& image, const std::filesystem::path& folder,
              const std::string& mkfs, std::vector<std::string> mount, bool blockDevice)
        : FuseDrive(image, folder, std::vector<std::string>{mkfs}, std::move(mount), blockDevice) {}
    FuseDrive(const FuseDrive&) = delete;
    FuseDrive& operator=(const FuseDrive&) = delete;
    ~FuseDrive();

  private:
    std::filesystem::path folder_;
    std::string device_;
};

}  // namespace test
