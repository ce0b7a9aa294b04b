// Preloaded into a program under test (LD_PRELOAD), it holds the program inside one call of its
// save, so that a test can act at that moment: another program's change, Ctrl-Z, a kill.
//
//   TKX_HOLD_CALL  the call to hold, the first time it is made: linkat, renameat2, renameat,
//                  unlinkat, fsync or pwrite
//   TKX_HOLD_MARK  a file created once the call is entered; the call goes on when it is removed
//   TKX_NO_EXCHANGE=1  renameat2 refuses RENAME_EXCHANGE, as file systems without it do
//   TKX_ZERO_READS=N   the first N reads that return bytes return zeros instead, as a drive's
//                      bad read does
//   TKX_STALLED_WRITES=1  every positioned write writes nothing and says so (returns 0)
//   TKX_NO_UNNAMED=1   an unnamed file (O_TMPFILE) is refused, as exFAT refuses it
//   TKX_TAKEN_NAMES=N  the first N hidden copies the program creates by name find another
//                      program's file of that name there already
//
// Only the calls' own headers are left out: their declarations would clash with these.

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

namespace {

// RENAME_EXCHANGE, from the header that would declare renameat2.
constexpr unsigned RenameExchange = 1u << 1;

template <typename Function>
Function Next(const char* name) {
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

void HoldIfAsked(const char* call) {
    static std::atomic<bool> held{false};
    const char* wanted = std::getenv("TKX_HOLD_CALL");
    const char* mark = std::getenv("TKX_HOLD_MARK");
    if (wanted == nullptr || mark == nullptr || std::strcmp(wanted, call) != 0 ||
        held.exchange(true)) {
        return;
    }
    const int saved = errno;
    const int fd = ::open(mark, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) {
        // The mark's creation is what the test waits for; a minute is far past any test.
        struct stat st {};
        const timespec tick{0, 1000000};
        for (int i = 0; i < 60000 && ::stat(mark, &st) == 0; ++i) ::nanosleep(&tick, nullptr);
        Next<int (*)(int)>("close")(fd);
    }
    errno = saved;
}

bool Asked(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value == '1';
}

// Another program's file under the name the program is about to create, made first.
void TakeNameIfAsked(int folder, const char* name, int flags) {
    static std::atomic<long> taken{0};
    const char* wanted = std::getenv("TKX_TAKEN_NAMES");
    if (wanted == nullptr || (flags & O_CREAT) == 0 ||
        (std::strstr(name, ".tkx-new-") == nullptr && std::strstr(name, ".tkx-old-") == nullptr) ||
        taken.fetch_add(1) >= std::atol(wanted)) {
        return;
    }
    const int saved = errno;
    const int fd = Next<int (*)(int, const char*, int, ...)>("openat")(
        folder, name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) {
        constexpr char theirs[] = "another program's file";
        (void)Next<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite")(fd, theirs,
                                                                           sizeof theirs - 1, 0);
        Next<int (*)(int)>("close")(fd);
    }
    errno = saved;
}

// The mode comes only with a call that can create a file.
mode_t ModeOf(int flags, va_list rest) {
    const bool creates = (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
    return creates ? static_cast<mode_t>(va_arg(rest, unsigned)) : 0;
}

template <const char* Call>
int OpenAt(int folder, const char* name, int flags, mode_t mode) {
    if ((flags & O_TMPFILE) == O_TMPFILE && Asked("TKX_NO_UNNAMED")) {
        errno = EOPNOTSUPP;
        return -1;
    }
    TakeNameIfAsked(folder, name, flags);
    return Next<int (*)(int, const char*, int, ...)>(Call)(folder, name, flags, mode);
}

constexpr char OpenAtName[] = "openat";
constexpr char OpenAt64Name[] = "openat64";

}  // namespace

extern "C" {

int openat(int folder, const char* name, int flags, ...) {
    va_list rest;
    va_start(rest, flags);
    const mode_t mode = ModeOf(flags, rest);
    va_end(rest);
    return OpenAt<OpenAtName>(folder, name, flags, mode);
}

int openat64(int folder, const char* name, int flags, ...) {
    va_list rest;
    va_start(rest, flags);
    const mode_t mode = ModeOf(flags, rest);
    va_end(rest);
    return OpenAt<OpenAt64Name>(folder, name, flags, mode);
}

int linkat(int from, const char* old, int to, const char* name, int flags) {
    HoldIfAsked("linkat");
    return Next<int (*)(int, const char*, int, const char*, int)>("linkat")(from, old, to, name,
                                                                            flags);
}

int renameat2(int from, const char* old, int to, const char* name, unsigned flags) {
    HoldIfAsked("renameat2");
    const char* noExchange = std::getenv("TKX_NO_EXCHANGE");
    if (noExchange != nullptr && *noExchange == '1' && (flags & RenameExchange) != 0) {
        errno = EINVAL;
        return -1;
    }
    return Next<int (*)(int, const char*, int, const char*, unsigned)>("renameat2")(from, old, to,
                                                                                    name, flags);
}

int renameat(int from, const char* old, int to, const char* name) {
    HoldIfAsked("renameat");
    return Next<int (*)(int, const char*, int, const char*)>("renameat")(from, old, to, name);
}

int unlinkat(int folder, const char* name, int flags) {
    HoldIfAsked("unlinkat");
    return Next<int (*)(int, const char*, int)>("unlinkat")(folder, name, flags);
}

int fsync(int fd) {
    HoldIfAsked("fsync");
    return Next<int (*)(int)>("fsync")(fd);
}

ssize_t pread(int fd, void* buffer, size_t size, off_t offset) {
    static std::atomic<long> zeroed{0};
    const ssize_t n =
        Next<ssize_t (*)(int, void*, size_t, off_t)>("pread")(fd, buffer, size, offset);
    const char* wanted = std::getenv("TKX_ZERO_READS");
    if (n > 0 && wanted != nullptr && zeroed.fetch_add(1) < std::atol(wanted)) {
        std::memset(buffer, 0, static_cast<size_t>(n));
    }
    return n;
}

ssize_t pwrite(int fd, const void* buffer, size_t size, off_t offset) {
    HoldIfAsked("pwrite");
    const char* stalled = std::getenv("TKX_STALLED_WRITES");
    if (stalled != nullptr && *stalled == '1') return 0;
    return Next<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite")(fd, buffer, size, offset);
}

ssize_t pwrite64(int fd, const void* buffer, size_t size, off_t offset) {
    HoldIfAsked("pwrite");
    return Next<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite64")(fd, buffer, size, offset);
}

}  // extern "C"
