#include "NameGuard.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>

namespace platform {
namespace {

struct Message {
    char name[NAME_MAX + 1];
    dev_t dev;
    ino_t newFile;
    ino_t oldFile;
    bool done;
};

// Only calls that are safe after a fork of a program with threads, and nothing allocated.
[[noreturn]] void Watcher(int socket, int folder) {
    const int low = std::min(socket, folder);
    const int high = std::max(socket, folder);
    // Holding none of the program's descriptors, it keeps no pipe or terminal open after it.
    if (low > 0) ::close_range(0, static_cast<unsigned>(low) - 1, 0);
    if (high > low + 1)
        ::close_range(static_cast<unsigned>(low) + 1, static_cast<unsigned>(high) - 1, 0);
    ::close_range(static_cast<unsigned>(high) + 1, ~0U, 0);

    Message watched{};
    bool watching = false;
    for (;;) {
        Message m;
        const ssize_t n = ::recv(socket, &m, sizeof m, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n != static_cast<ssize_t>(sizeof m)) break;  // the program is gone
        if (m.done) ::_exit(0);
        watched = m;
        watched.name[NAME_MAX] = '\0';
        watching = true;
    }
    struct stat st {};
    if (watching && ::fstatat(folder, watched.name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(st.st_mode) && st.st_dev == watched.dev &&
        (watched.newFile == 0 || st.st_ino == watched.newFile || st.st_ino == watched.oldFile)) {
        ::unlinkat(folder, watched.name, 0);
    }
    ::_exit(0);
}

}  // namespace

NameGuard::NameGuard(int folder) noexcept {
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) return;
    // Started through a child that ends at once, so that nothing has to wait for the watcher:
    // it is the system's to reap, and a stopped watcher holds up no one.
    const pid_t middle = ::fork();
    if (middle == 0) {
        sigset_t all;
        ::sigfillset(&all);
        ::sigprocmask(SIG_SETMASK, &all, nullptr);
        ::setsid();
        ::close(pair[0]);
        if (::fork() == 0) Watcher(pair[1], folder);
        ::_exit(0);
    }
    ::close(pair[1]);
    if (middle < 0) {
        ::close(pair[0]);
        return;
    }
    int status = 0;
    while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
    }
    socket_ = pair[0];
}

NameGuard::~NameGuard() {
    Done();
}

void NameGuard::Watch(const std::string& name, dev_t dev, ino_t newFile, ino_t oldFile) noexcept {
    if (socket_ < 0 || name.size() > NAME_MAX) return;
    Message m{};
    name.copy(m.name, NAME_MAX);
    m.dev = dev;
    m.newFile = newFile;
    m.oldFile = oldFile;
    // A watcher that is gone is no reason to fail the save, nor to be ended by SIGPIPE.
    while (::send(socket_, &m, sizeof m, MSG_NOSIGNAL) < 0 && errno == EINTR) {
    }
}

void NameGuard::Done() noexcept {
    if (socket_ < 0) return;
    Message m{};
    m.done = true;
    while (::send(socket_, &m, sizeof m, MSG_NOSIGNAL) < 0 && errno == EINTR) {
    }
    ::close(socket_);
    socket_ = -1;
}

}  // namespace platform
