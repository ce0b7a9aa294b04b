#include "NameGuard.h"

#include <fcntl.h>
#include <limits.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstring>
#include <utility>

namespace platform {
namespace {

enum class Ask { Watch, Create, Done };

struct Message {
    Ask ask;
    char name[NAME_MAX + 1];
    dev_t dev;
    ino_t newFile;
    ino_t oldFile;
};

// The answer to Create: 0 and the new file's descriptor, or the errno.
struct Created {
    int err;
};

constexpr int CreateFlags = O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY;

struct Start {
    int socket;
    int folder;
};

constexpr std::size_t StackSize = 64 * 1024;

// A watcher ends as a zombie of the program's until reaped: by a later save, or by the system
// once the program has ended. Nothing waits for it.
pid_t unreaped[16] = {};

void ReapEnded() noexcept {
    for (pid_t& pid : unreaped) {
        if (pid != 0 && ::waitpid(pid, nullptr, WNOHANG) != 0) pid = 0;
    }
}

void LeaveToReap(pid_t watcher) noexcept {
    ReapEnded();
    for (pid_t& pid : unreaped) {
        if (pid == 0) {
            pid = watcher;
            return;
        }
    }
}

// The watcher shares the program's memory, so that starting it copies nothing, and runs beside
// it. While the program lives it makes only calls that cannot fail (so it never writes the errno
// they share) and makes them through syscall(), which no sanitizer intercepts; once the program
// is gone, it is alone.
__attribute__((no_sanitize("address", "undefined"))) int Watcher(void* arg) {
    const Start start = *static_cast<const Start*>(arg);
    // Out of the program's session first, so that a kill of its process group or Ctrl-Z does
    // not reach it; the program waits for that before it makes any name.
    ::syscall(SYS_setsid);
    const char ready = 'r';
    ::syscall(SYS_sendto, start.socket, &ready, 1, MSG_NOSIGNAL, nullptr, 0);
    const auto low = static_cast<unsigned>(std::min(start.socket, start.folder));
    const auto high = static_cast<unsigned>(std::max(start.socket, start.folder));
    // Holding none of the program's descriptors, it keeps no pipe or terminal open after it.
    if (low > 0) ::syscall(SYS_close_range, 0u, low - 1, 0u);
    if (high > low + 1) ::syscall(SYS_close_range, low + 1, high - 1, 0u);
    ::syscall(SYS_close_range, high + 1, ~0u, 0u);

    Message messages[2];
    int current = -1;
    for (int next = 0;; next = current == 0 ? 1 : 0) {
        Message& m = messages[next];
        const long n = ::syscall(SYS_recvfrom, start.socket, &m, sizeof m, 0, nullptr, nullptr);
        // The program is gone: an end of file, or ECONNRESET where it left a message unread.
        if (n <= 0) break;
        if (n != static_cast<long>(sizeof m) || m.ask == Ask::Done) return 0;
        m.name[NAME_MAX] = '\0';
        if (m.ask == Ask::Create) {
            // Made here, so that a kill of the program in the middle of the creation (a request
            // a FUSE driver may still carry out afterwards) cannot make a name no one watches.
            // The program waits for the answer, so the errno written here is read by no one.
            const long fd = ::syscall(SYS_openat, start.folder, m.name, CreateFlags, 0600);
            Created created{fd < 0 ? errno : 0};
            iovec part{&created, sizeof created};
            alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
            msghdr reply{};
            reply.msg_iov = &part;
            reply.msg_iovlen = 1;
            if (fd >= 0) {
                reply.msg_control = control;
                reply.msg_controllen = sizeof control;
                cmsghdr* rights = CMSG_FIRSTHDR(&reply);
                rights->cmsg_level = SOL_SOCKET;
                rights->cmsg_type = SCM_RIGHTS;
                rights->cmsg_len = CMSG_LEN(sizeof(int));
                const int sent = static_cast<int>(fd);
                __builtin_memcpy(CMSG_DATA(rights), &sent, sizeof sent);
            }
            ::syscall(SYS_sendmsg, start.socket, &reply, MSG_NOSIGNAL);
            if (fd < 0) continue;
            ::syscall(SYS_close, fd);
        }
        current = next;
    }
    if (current < 0) return 0;
    const Message& watched = messages[current];
    struct stat st {};
    if (::fstatat(start.folder, watched.name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(st.st_mode) && st.st_dev == watched.dev &&
        (watched.newFile == 0 || st.st_ino == watched.newFile || st.st_ino == watched.oldFile)) {
        ::unlinkat(start.folder, watched.name, 0);
    }
    return 0;
}

}  // namespace

NameGuard::NameGuard(int folder) noexcept : folder_(folder) {
    ReapEnded();
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) return;
    void* stack = ::mmap(nullptr, StackSize, PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (stack == MAP_FAILED) {
        ::close(pair[0]);
        ::close(pair[1]);
        return;
    }
    // What the watcher needs lies at the top of its own stack, which outlives this frame: the
    // stack is the watcher's for good.
    auto* start = static_cast<Start*>(stack) + StackSize / sizeof(Start) - 1;
    *start = Start{pair[1], folder};

    // Every signal blocked from the start: the watcher is born that way.
    sigset_t all;
    sigset_t old;
    ::sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &old);
    const pid_t watcher = ::clone(Watcher, start, CLONE_VM | SIGCHLD, start);
    ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
    ::close(pair[1]);
    if (watcher < 0) {
        ::close(pair[0]);
        ::munmap(stack, StackSize);
        return;
    }
    socket_ = pair[0];
    watcher_ = watcher;
}

NameGuard::~NameGuard() {
    Done();
}

bool NameGuard::Ready() noexcept {
    if (socket_ < 0) return false;
    if (!ready_) {
        char ready = 0;
        ssize_t n = 0;
        while ((n = ::read(socket_, &ready, 1)) < 0 && errno == EINTR) {
        }
        if (n != 1) {
            ::close(std::exchange(socket_, -1));
            return false;
        }
        ready_ = true;
    }
    return true;
}

void NameGuard::Send(int ask, const std::string& name, dev_t dev, ino_t newFile,
                     ino_t oldFile) noexcept {
    Message m{static_cast<Ask>(ask), {}, dev, newFile, oldFile};
    name.copy(m.name, NAME_MAX);
    // A watcher that is gone is no reason to fail the save, nor to be ended by SIGPIPE.
    while (::send(socket_, &m, sizeof m, MSG_NOSIGNAL) < 0 && errno == EINTR) {
    }
}

void NameGuard::Watch(const std::string& name, dev_t dev, ino_t newFile, ino_t oldFile) noexcept {
    if (name.size() <= NAME_MAX && Ready()) {
        Send(static_cast<int>(Ask::Watch), name, dev, newFile, oldFile);
    }
}

int NameGuard::Create(const std::string& name, dev_t dev, int& err) noexcept {
    if (name.size() > NAME_MAX || !Ready()) {
        const int fd = ::openat(folder_, name.c_str(), CreateFlags, 0600);
        err = fd < 0 ? errno : 0;
        return fd;
    }
    Send(static_cast<int>(Ask::Create), name, dev, 0, 0);
    Created created{EIO};
    iovec part{&created, sizeof created};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr reply{};
    reply.msg_iov = &part;
    reply.msg_iovlen = 1;
    reply.msg_control = control;
    reply.msg_controllen = sizeof control;
    ssize_t n = 0;
    while ((n = ::recvmsg(socket_, &reply, MSG_CMSG_CLOEXEC)) < 0 && errno == EINTR) {
    }
    const cmsghdr* rights = n > 0 ? CMSG_FIRSTHDR(&reply) : nullptr;
    if (rights == nullptr || rights->cmsg_type != SCM_RIGHTS) {
        err = n == static_cast<ssize_t>(sizeof created) && created.err != 0 ? created.err : EIO;
        return -1;
    }
    int fd = -1;
    std::memcpy(&fd, CMSG_DATA(rights), sizeof fd);
    err = 0;
    return fd;
}

void NameGuard::Done() noexcept {
    if (socket_ < 0) return;
    Send(static_cast<int>(Ask::Done), {}, 0, 0, 0);
    ::close(socket_);
    socket_ = -1;
    if (::waitpid(watcher_, nullptr, WNOHANG) == 0) LeaveToReap(watcher_);
}

}  // namespace platform
