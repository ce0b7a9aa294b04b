// The file layer on POSIX. Every system call of the load and the save lives here.

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>
#ifdef __linux__
#include <linux/fs.h>
#include <sys/ioctl.h>
#endif

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "FileAccess.h"
#include "IoError.h"

namespace platform {
namespace fs = std::filesystem;
namespace {

class UniqueFd {
  public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    UniqueFd& operator=(UniqueFd&&) = delete;
    ~UniqueFd() {
        if (fd_ >= 0) ::close(fd_);
    }

    [[nodiscard]] int Get() const noexcept { return fd_; }
    [[nodiscard]] bool Valid() const noexcept { return fd_ >= 0; }

    // Returns 0 or the errno of close(). The descriptor is gone either way: retrying a failed
    // close on Linux could close a descriptor that another part of the process just opened.
    [[nodiscard]] int Close() noexcept {
        const int result = ::close(std::exchange(fd_, -1));
        return result == 0 ? 0 : errno;
    }

  private:
    int fd_ = -1;
};

constexpr int HeldSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

volatile std::sig_atomic_t noted = 0;

extern "C" void NoteSignal(int signal) {
    noted = signal;
}

// Ctrl-C, a hang-up or a polite kill waits for the save's few system calls, then takes effect
// as it would have: a save is never cut short where it could leave a new file behind.
class SignalHold {
  public:
    SignalHold() {
        sigset_t held;
        sigemptyset(&held);
        for (const int signal : HeldSignals) sigaddset(&held, signal);
        ::pthread_sigmask(SIG_BLOCK, &held, &oldMask_);
        // The mask is this thread's alone: a window's other threads would still take the
        // signal and end the program in the middle of the save. There it is only noted.
        struct sigaction note {};
        note.sa_handler = NoteSignal;
        note.sa_mask = held;
        note.sa_flags = SA_RESTART;
        for (std::size_t i = 0; i < std::size(HeldSignals); ++i) {
            ::sigaction(HeldSignals[i], &note, &old_[i]);
        }
    }
    SignalHold(const SignalHold&) = delete;
    SignalHold& operator=(const SignalHold&) = delete;
    ~SignalHold() {
        for (std::size_t i = 0; i < std::size(HeldSignals); ++i) {
            ::sigaction(HeldSignals[i], &old_[i], nullptr);
        }
        // What this thread held is delivered here, as it would have been.
        ::pthread_sigmask(SIG_SETMASK, &oldMask_, nullptr);
        if (const int signal = noted) {
            noted = 0;
            ::kill(::getpid(), signal);
        }
    }

  private:
    sigset_t oldMask_{};
    struct sigaction old_[std::size(HeldSignals)]{};
};

// A name given to the new file in the folder, removed unless it has been renamed into place.
class TempName {
  public:
    TempName(int folder, std::string name) : folder_(folder), name_(std::move(name)) {}
    TempName(const TempName&) = delete;
    TempName& operator=(const TempName&) = delete;
    ~TempName() {
        if (!name_.empty()) ::unlinkat(folder_, name_.c_str(), 0);
    }

    [[nodiscard]] const std::string& Name() const noexcept { return name_; }
    void Commit() noexcept { name_.clear(); }
    // Returns 0 or the errno of the removal; the name is given up either way.
    [[nodiscard]] int Remove() noexcept {
        const std::string name = std::exchange(name_, {});
        return ::unlinkat(folder_, name.c_str(), 0) == 0 ? 0 : errno;
    }

  private:
    int folder_;
    std::string name_;
};

std::string Quoted(const std::string& s) {
    return '"' + s + '"';
}

// Writes all of bytes from offset on, through short writes and interruptions. Returns 0 or the
// errno. Positioned, so that one loop serves both the new file and the rewrite in place.
int WriteAll(int fd, std::string_view bytes, off_t offset) {
    while (!bytes.empty()) {
        const ssize_t n = ::pwrite(fd, bytes.data(), bytes.size(), offset);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) return EIO;  // a write that makes no progress would loop for ever
        bytes.remove_prefix(static_cast<std::size_t>(n));
        offset += n;
    }
    return 0;
}

IoError TooLarge(const std::string& file, std::uintmax_t size) {
    return IoError(file, "cannot read",
                   "the file is " + std::to_string(size) +
                       " bytes long; TKX reads files of up to " + std::to_string(MaxFileBytes) +
                       " bytes");
}

// The contents of an open regular file, at most MaxFileBytes, whatever its size said.
std::string ReadAll(int fd, const std::string& file, off_t size) {
    if (size < 0 || static_cast<std::uintmax_t>(size) > MaxFileBytes) {
        throw TooLarge(file, static_cast<std::uintmax_t>(size));
    }
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(size));
    char buffer[4096];
    for (off_t offset = 0;;) {
        const ssize_t n = ::pread(fd, buffer, sizeof buffer, offset);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw IoError::FromErrno(file, "cannot read", errno);
        }
        if (n == 0) break;
        bytes.append(buffer, static_cast<std::size_t>(n));
        offset += n;
        if (bytes.size() > MaxFileBytes) throw TooLarge(file, bytes.size());
    }
    return bytes;
}

// The folder and name of the file behind fd as the kernel found it, links followed; nothing
// where the system does not say.
std::optional<fs::path> RealPath(int fd) {
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    std::string buffer(PATH_MAX, '\0');
    const ssize_t n = ::readlink(link.c_str(), buffer.data(), buffer.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= buffer.size() || buffer[0] != '/') {
        return std::nullopt;
    }
    buffer.resize(static_cast<std::size_t>(n));
    return fs::path(buffer);
}

// The names of the extended attributes the user may see, or nothing on a failure.
std::optional<std::vector<std::string>> AttributeNames(int fd) {
    // Most files have few or none: one call with room to spare, asking for the size only after.
    std::string list(1024, '\0');
    for (;;) {
        const ssize_t got = ::flistxattr(fd, list.data(), list.size());
        if (got < 0 && errno == ERANGE) {
            const ssize_t size = ::flistxattr(fd, nullptr, 0);
            if (size < 0) return std::nullopt;
            list.assign(static_cast<std::size_t>(size) + 1024, '\0');
            continue;
        }
        if (got < 0) {
            if (errno == ENOTSUP) return std::vector<std::string>{};
            return std::nullopt;
        }
        std::vector<std::string> names;
        for (std::size_t start = 0; start < static_cast<std::size_t>(got);) {
            const std::size_t end = list.find('\0', start);
            names.push_back(list.substr(start, end - start));
            start = end + 1;
        }
        return names;
    }
}

// Gives to the new file exactly the extended attributes of the old one, ACLs among them, and
// drops what the folder's defaults gave it. Returns 0 or the errno.
int CopyAttributes(int from, int to) {
    const auto names = AttributeNames(from);
    const auto present = AttributeNames(to);
    if (!names || !present) return errno;
    for (const std::string& name : *present) {
        if (std::find(names->begin(), names->end(), name) == names->end() &&
            ::fremovexattr(to, name.c_str()) != 0) {
            return errno;
        }
    }
    for (const std::string& name : *names) {
        std::string value;
        for (;;) {
            const ssize_t size = ::fgetxattr(from, name.c_str(), nullptr, 0);
            if (size < 0) return errno;
            value.assign(static_cast<std::size_t>(size), '\0');
            const ssize_t got = ::fgetxattr(from, name.c_str(), value.data(), value.size());
            if (got < 0 && errno == ERANGE) continue;
            if (got < 0) return errno;
            value.resize(static_cast<std::size_t>(got));
            break;
        }
        if (::fsetxattr(to, name.c_str(), value.data(), value.size(), 0) != 0) return errno;
    }
    return 0;
}

// Gives the new file what the old one carries besides its bytes. Returns the step that failed
// and its errno, or an empty step.
std::pair<std::string, int> CarryOver(int from, int to, const struct stat& st) {
    // Owner and group first: changing them may clear set-id bits that fchmod then restores.
    if (::fchown(to, st.st_uid, st.st_gid) != 0) return {"cannot set the owner of", errno};
    if (const int err = CopyAttributes(from, to)) return {"cannot copy the attributes to", err};
    if (::fchmod(to, st.st_mode & 07777) != 0) return {"cannot set the permissions of", errno};
    return {};
}

// A folder where names can be added but none removed or replaced: a rename could not go
// through, nor a temporary name be taken back.
bool AppendOnly(int folder) {
#ifdef FS_IOC_GETFLAGS
    int flags = 0;
    return ::ioctl(folder, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_APPEND_FL) != 0;
#else
    (void)folder;
    return false;
#endif
}

std::string RandomSuffix() {
    static std::mt19937 random(std::random_device{}());
    constexpr char Letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::uniform_int_distribution<std::size_t> letter(0, sizeof Letters - 2);
    std::string suffix(6, ' ');
    for (char& c : suffix) c = Letters[letter(random)];
    return suffix;
}

// Failures that say this folder takes no new file, or that the new file cannot be what the old
// one was; the file itself may still be rewritten in place.
bool RefusesNewFile(int err) {
    return err == EACCES || err == EPERM || err == ENAMETOOLONG || err == ENOSYS ||
           err == ENOTSUP || err == EOPNOTSUPP || err == EBUSY || err == EROFS;
}

// Overwrites from the start, then cuts off what the old file had beyond the new contents. The
// file never passes through empty; what a crash in the middle leaves is a mix of old and new.
std::string RewriteInPlace(UniqueFd& target, const std::string& file, std::string_view bytes,
                           off_t oldSize) {
    if (const int err = WriteAll(target.Get(), bytes, 0)) {
        throw IoError::FromErrno(file, "cannot write in place", err);
    }
    const auto size = static_cast<off_t>(bytes.size());
    if (oldSize > size && ::ftruncate(target.Get(), size) != 0) {
        throw IoError::FromErrno(file, "cannot set the length", errno);
    }
    if (::fsync(target.Get()) != 0) throw IoError::FromErrno(file, "cannot flush to disk", errno);
    if (const int err = target.Close()) throw IoError::FromErrno(file, "cannot close", err);
    return {};
}

// RewriteInPlace on the file that was opened before, opened again by its name.
std::string RewriteSameFile(const fs::path& name, const struct stat& st, const std::string& file,
                            std::string_view bytes) {
    UniqueFd target(::open(name.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!target.Valid()) throw IoError::FromErrno(file, "cannot open for writing", errno);
    struct stat now {};
    if (::fstat(target.Get(), &now) != 0 || now.st_dev != st.st_dev || now.st_ino != st.st_ino) {
        throw IoError(file, "not saved", "the file was replaced by another while saving");
    }
    return RewriteInPlace(target, file, bytes, now.st_size);
}

// The contents of the file that was opened for writing, read through a descriptor of their
// own: some FUSE drivers (fusefat) drop writes to a descriptor that was read from.
std::string ReadSameFile(const fs::path& name, const struct stat& st, const std::string& file) {
    UniqueFd fd(::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!fd.Valid()) throw IoError::FromErrno(file, "cannot open for reading", errno);
    struct stat now {};
    if (::fstat(fd.Get(), &now) != 0 || now.st_dev != st.st_dev || now.st_ino != st.st_ino) {
        throw IoError(file, "not saved", "the file was replaced by another while saving");
    }
    std::string bytes = ReadAll(fd.Get(), file, now.st_size);
    if (const int err = fd.Close()) throw IoError::FromErrno(file, "cannot close", err);
    return bytes;
}

struct NameResult {
    int linkError = 0;
    int renameError = 0;
};

struct Naming {
    char self[32];  // "/proc/self/fd/N" of the unnamed new file, or empty when it has a name
    int folder;
    const char* temp;
    const char* base;
    NameResult result;
};

// Runs in a child that shares the memory, on a stack of its own, while the parent waits: only
// system calls here, and nothing instrumented, so that no sanitizer looks at that stack.
__attribute__((no_sanitize("address", "undefined"))) int NameAndRenameChild(void* arg) {
    auto* naming = static_cast<Naming*>(arg);
    if (naming->self[0] != '\0' &&
        ::linkat(AT_FDCWD, naming->self, naming->folder, naming->temp, AT_SYMLINK_FOLLOW) != 0) {
        naming->result.linkError = errno;
        return 1;
    }
    if (::renameat(naming->folder, naming->temp, naming->folder, naming->base) != 0) {
        naming->result.renameError = errno;
    }
    return 0;
}

// Gives the new file its temporary name and renames it over the old one, in a process of its
// own that the parent waits for: a kill of the program between the two calls would leave the
// named copy behind, while the child, once started, finishes both whatever becomes of the
// program. Where no child can be started, the two calls run here.
NameResult NameAndRename(int fd, int folder, const std::string& temp, const std::string& base) {
    Naming naming{{}, folder, temp.c_str(), base.c_str(), {}};
    if (fd >= 0) {
        const std::string self = "/proc/self/fd/" + std::to_string(fd);
        self.copy(naming.self, sizeof naming.self - 1);
    }
    alignas(64) static thread_local char stack[64 * 1024];
    const pid_t child = ::clone(NameAndRenameChild, stack + sizeof stack,
                                CLONE_VM | CLONE_VFORK | SIGCHLD, &naming);
    if (child < 0) {
        NameAndRenameChild(&naming);
        return naming.result;
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return naming.result;
}

// Where the new file goes: the real file's folder, once for each kind of use.
struct Folder {
    fs::path path;
    UniqueFd readable;  // for its flags and its flush; absent where the folder may not be read
    UniqueFd pathOnly;  // otherwise, for the calls relative to the folder

    [[nodiscard]] int Handle() const noexcept {
        return readable.Valid() ? readable.Get() : pathOnly.Get();
    }
};

std::optional<Folder> OpenFolder(const fs::path& path) {
    UniqueFd readable(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (readable.Valid()) return Folder{path, std::move(readable), UniqueFd()};
    UniqueFd pathOnly(::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!pathOnly.Valid()) return std::nullopt;
    return Folder{path, UniqueFd(), std::move(pathOnly)};
}

// A new, empty file in the folder: unnamed where the file system allows, so that nothing is
// left behind whatever happens to the program; otherwise under a hidden name of its own.
// Returns the descriptor and the name (empty for an unnamed file), or sets err.
std::pair<UniqueFd, std::string> CreateNewFile(int folder, const std::string& base, int& err) {
    UniqueFd fd(::openat(folder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
    if (fd.Valid()) return {std::move(fd), std::string()};
    err = errno;
    if (err != EOPNOTSUPP && err != EISDIR && err != EINVAL && err != ENOENT) return {};
    for (int tries = 0; tries < 100; ++tries) {
        std::string name = "." + base + "." + RandomSuffix();
        UniqueFd named(
            ::openat(folder, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0600));
        if (named.Valid()) return {std::move(named), std::move(name)};
        err = errno;
        if (err != EEXIST) break;
    }
    return {};
}

}  // namespace

bool FileExists(const fs::path& name) noexcept {
    struct stat st {};
    if (::stat(name.c_str(), &st) != 0) return errno != ENOENT && errno != ENOTDIR;
    return !S_ISDIR(st.st_mode);
}

std::string ReadFileBytes(const fs::path& name) {
    const std::string file = name.string();
    // O_NONBLOCK: a FIFO of that name must not hang the program; it is refused below.
    UniqueFd fd(::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!fd.Valid()) throw IoError::FromErrno(file, "cannot open for reading", errno);

    struct stat st {};
    if (::fstat(fd.Get(), &st) != 0) throw IoError::FromErrno(file, "cannot read", errno);
    if (!S_ISREG(st.st_mode)) {
        throw IoError(file, "cannot open for reading", "not a regular file");
    }
    std::string bytes = ReadAll(fd.Get(), file, st.st_size);
    if (const int err = fd.Close()) throw IoError::FromErrno(file, "cannot close", err);
    return bytes;
}

std::string ReplaceFileBytes(const fs::path& name, std::string_view bytes,
                             const ContentsCheck& check) {
    const SignalHold hold;
    const std::string file = name.string();

    // By its name, so that the kernel follows links under its own rules (fs.protected_symlinks).
    UniqueFd target(::open(name.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!target.Valid()) throw IoError::FromErrno(file, "cannot open for writing", errno);
    struct stat st {};
    if (::fstat(target.Get(), &st) != 0) {
        throw IoError::FromErrno(file, "cannot open for writing", errno);
    }
    if (!S_ISREG(st.st_mode)) throw IoError(file, "cannot open for writing", "not a regular file");
    if (check) check(ReadSameFile(name, st, file));
    if (st.st_nlink == 0) throw IoError(file, "not saved", "the file was removed while saving");

    // A new file would split a file of several names, and a folder that keeps every name would
    // keep the temporary one too.
    const std::optional<fs::path> real = RealPath(target.Get());
    const std::optional<Folder> folder =
        st.st_nlink == 1 && real ? OpenFolder(real->parent_path()) : std::nullopt;
    if (!folder || (folder->readable.Valid() && AppendOnly(folder->readable.Get()))) {
        return RewriteInPlace(target, file, bytes, st.st_size);
    }
    const std::string base = real->filename().string();
    const std::string where = Quoted(folder->path.string());

    int err = 0;
    auto [fresh, freshName] = CreateNewFile(folder->Handle(), base, err);
    if (!fresh.Valid()) {
        if (RefusesNewFile(err)) return RewriteInPlace(target, file, bytes, st.st_size);
        throw IoError::FromErrno(file, "cannot create a new file in " + where, err);
    }
    std::optional<TempName> temp;
    if (!freshName.empty()) temp.emplace(folder->Handle(), freshName);
    const int fd = fresh.Get();

    // Whatever the new file cannot carry, the old one still has: then it is rewritten instead.
    if (const auto [step, e] = CarryOver(target.Get(), fd, st); e != 0) {
        if (temp) {
            if (const int gone = temp->Remove()) {
                throw IoError::FromErrno(
                    file,
                    "cannot remove the new file " + Quoted((folder->path / freshName).string()),
                    gone);
            }
        }
        if (RefusesNewFile(e) || e == ENODATA) {
            return RewriteInPlace(target, file, bytes, st.st_size);
        }
        throw IoError::FromErrno(file, step + " the new file in " + where, e);
    }
    if (const int e = WriteAll(fd, bytes, 0)) {
        throw IoError::FromErrno(file, "cannot write the new file in " + where, e);
    }
    if (::fsync(fd) != 0) {
        throw IoError::FromErrno(file, "cannot flush the new file in " + where + " to disk", errno);
    }

    // The name must still lead to the file that was opened, or the rename would replace another.
    struct stat now {};
    if (::fstatat(folder->Handle(), base.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 ||
        now.st_dev != st.st_dev || now.st_ino != st.st_ino) {
        throw IoError(
            file, "not saved",
            "the file at " + Quoted(real->string()) + " was replaced by another while saving");
    }
    // Done with the old file: closed now, its last reference goes with the rename below rather
    // than in a close after it, which would have to free the old blocks synchronously.
    (void)target.Close();
    // Named only now, and renamed at once, out of reach of a kill.
    std::string tempName = temp ? temp->Name() : std::string();
    NameResult named{};
    for (int tries = 0; tries < 100; ++tries) {
        if (!temp) tempName = "." + base + "." + RandomSuffix();
        named = NameAndRename(temp ? -1 : fd, folder->Handle(), tempName, base);
        if (named.linkError != EEXIST) break;
    }
    if (named.linkError != 0) {
        if (RefusesNewFile(named.linkError) || named.linkError == ENOENT) {
            return RewriteSameFile(name, st, file, bytes);
        }
        throw IoError::FromErrno(file, "cannot name the new file in " + where, named.linkError);
    }
    if (!temp) temp.emplace(folder->Handle(), tempName);
    if (const int e = named.renameError) {
        const std::string tempPath = Quoted((folder->path / temp->Name()).string());
        if (const int gone = temp->Remove()) {
            throw IoError::FromErrno(file,
                                     "cannot replace the file (" + std::string(std::strerror(e)) +
                                         "), and cannot remove the new file " + tempPath,
                                     gone);
        }
        if (RefusesNewFile(e)) return RewriteSameFile(name, st, file, bytes);
        throw IoError::FromErrno(file, "cannot replace the file", e);
    }
    temp->Commit();

    // Saved: what fails from here on is a warning. The new file was flushed before the rename,
    // so a failed close loses nothing; the folder's flush only makes the rename durable sooner,
    // and a folder that may not be read is left to the system, which flushes it in its own time.
    if (const int e = fresh.Close()) {
        return IoError::FromErrno(file, "saved, but cannot close the new file", e).what();
    }
    if (folder->readable.Valid() && ::fsync(folder->readable.Get()) != 0 && errno != EINVAL) {
        return IoError::FromErrno(file, "saved, but cannot flush its folder " + where + " to disk",
                                  errno)
            .what();
    }
    return {};
}

}  // namespace platform
