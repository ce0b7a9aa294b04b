#pragma once
// Helpers for the tests that need POSIX: another user, and programs looked up on PATH.

#include <sys/types.h>

#include <string>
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

}  // namespace test
