// measure: runs one command and prints what it cost.
//   measure run CMD...  seconds from start to exit, and peak resident memory in KiB
//   measure map CMD...  seconds from start until its first top-level window is mapped on
//                       $DISPLAY, and its peak resident memory once it has been ended right then
// Output: "SECONDS KIB" on one line; exit status 1 when the command failed or mapped nothing.

#include <X11/Xlib.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// fork and exec, not posix_spawn: a spawned child shares the harness's memory until its exec,
// and its peak resident memory starts at the harness's own.
pid_t Spawn(char** argv) {
    int report[2];  // the exec's failure, if any; closed by a successful exec
    if (pipe2(report, O_CLOEXEC) != 0) {
        std::fprintf(stderr, "measure: cannot make a pipe: %s\n", std::strerror(errno));
        return -1;
    }
    const pid_t pid = fork();
    if (pid < 0) {
        std::fprintf(stderr, "measure: cannot fork: %s\n", std::strerror(errno));
        close(report[0]);
        close(report[1]);
        return -1;
    }
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        execvp(argv[0], argv);
        const int err = errno;
        (void)!write(report[1], &err, sizeof err);
        _exit(127);
    }
    close(report[1]);
    int err = 0;
    const bool failed = read(report[0], &err, sizeof err) == sizeof err;
    close(report[0]);
    if (failed) {
        std::fprintf(stderr, "measure: cannot start %s: %s\n", argv[0], std::strerror(err));
        waitpid(pid, nullptr, 0);
        return -1;
    }
    return pid;
}

// Waits for the child; returns its wait status, with its peak memory in maxrss.
int Reap(pid_t pid, long& maxrss) {
    int status = 0;
    rusage usage{};
    while (wait4(pid, &status, 0, &usage) < 0) {
        if (errno != EINTR) return -1;
    }
    maxrss = usage.ru_maxrss;
    return status;
}

int Run(char** argv) {
    const auto start = Clock::now();
    const pid_t pid = Spawn(argv);
    if (pid < 0) return 1;
    long maxrss = 0;
    const int status = Reap(pid, maxrss);
    const std::chrono::duration<double> took = Clock::now() - start;
    std::printf("%.6f %ld\n", took.count(), maxrss);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 1;
}

int Map(char** argv) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "measure: cannot open the display\n");
        return 1;
    }
    const Window root = DefaultRootWindow(display);
    // Without a window manager, top-level windows are the root's children, and their map
    // events come to whoever listens on the root.
    XSelectInput(display, root, SubstructureNotifyMask);
    XSync(display, False);

    const auto start = Clock::now();
    const pid_t pid = Spawn(argv);
    if (pid < 0) return 1;
    bool mapped = false;
    const int fd = ConnectionNumber(display);
    while (!mapped && Clock::now() - start < std::chrono::seconds(20)) {
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == MapNotify && event.xmap.event == root) mapped = true;
        }
        if (!mapped) {
            fd_set fds;
            FD_ZERO(&fds);
            FD_SET(fd, &fds);
            timeval wait{0, 10000};
            select(fd + 1, &fds, nullptr, nullptr, &wait);
        }
    }
    const std::chrono::duration<double> took = Clock::now() - start;
    kill(pid, SIGTERM);
    long maxrss = 0;
    Reap(pid, maxrss);
    XCloseDisplay(display);
    if (!mapped) {
        std::fprintf(stderr, "measure: %s mapped no window\n", argv[0]);
        return 1;
    }
    std::printf("%.6f %ld\n", took.count(), maxrss);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3 || (std::strcmp(argv[1], "run") != 0 && std::strcmp(argv[1], "map") != 0)) {
        std::fprintf(stderr, "usage: measure run|map COMMAND [ARGUMENT...]\n");
        return 2;
    }
    return std::strcmp(argv[1], "run") == 0 ? Run(argv + 2) : Map(argv + 2);
}
