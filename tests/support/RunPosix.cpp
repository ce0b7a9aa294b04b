/*
 * Starts programs with posix_spawnp and collects how they ended and what they wrote, and keeps a
 * file under an flock while an object lives. Run ties the pieces together through a scratch
 * folder: Spawn sends both outputs to files there, Wait reaps the child, and the files are read
 * before the folder goes.
 */
#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "PosixSupport.h"
#include "Support.h"

extern char** environ;

namespace test {

HeldLikeASave::HeldLikeASave(const fs::path& path)
    : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
    // LOCK_NB makes a lock held elsewhere an error at once instead of a wait. O_CLOEXEC matters
    // because the lock belongs to the open file description: a program that inherited it would
    // keep the lock after the close here.
    if (fd_ < 0 || ::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        throw std::system_error(errno, std::generic_category(), "cannot hold " + path.string());
    }
}

HeldLikeASave::~HeldLikeASave() {
    ::close(fd_);
}

pid_t Spawn(const std::vector<std::string>& argv, const std::string& out, const std::string& err,
            bool ownGroup) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT, 0600);

    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    if (ownGroup) {
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        // Group 0 stands for the child's own pid, so the pid returned also names the group.
        posix_spawnattr_setpgroup(&attributes, 0);
    }
    pid_t pid = 0;
    const int spawned = ::posix_spawnp(&pid, args[0], &actions, &attributes, args.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawnp returns its error number, so errno is not consulted.
    if (spawned != 0) throw std::system_error(spawned, std::generic_category(), argv[0]);
    return pid;
}

int Wait(pid_t pid) {
    int wstatus = 0;
    while (::waitpid(pid, &wstatus, 0) < 0) {
        if (errno != EINTR) throw std::system_error(errno, std::generic_category(), "waitpid");
    }
    // A program ended by SIGKILL, signal 9, gives 137.
    return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
}

RunResult Run(const std::vector<std::string>& argv) {
    ScratchDir capture;
    const std::string outPath = capture / "out";
    const std::string errPath = capture / "err";
    RunResult result;
    result.status = Wait(Spawn(argv, outPath, errPath));
    result.out = ReadBytes(outPath);
    result.err = ReadBytes(errPath);
    return result;
}

}  // namespace test
