// The save's calls on Linux, and the load. Every system call of the file layer lives here; the
// plan and its rules are the same on every system (Save.cpp).

#include <fcntl.h>
#include <limits.h>
#include <linux/fs.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "FileAccess.h"
#include "FileAccessShared.h"
#include "IoError.h"
#include "SaveSteps.h"

namespace tkx::platform {
namespace fs = std::filesystem;
namespace {

class UniqueFd {
  public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) {
            if (fd_ >= 0) ::close(fd_);
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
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

// A name given to the new file in the folder, removed unless it has been renamed into place.
class TempName {
  public:
    TempName(int folder, std::string name) : folder_(folder), name_(std::move(name)) {}
    TempName(TempName&& other) noexcept
        : folder_(other.folder_), name_(std::exchange(other.name_, {})) {}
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

Reason Errno(int err) {
    return {std::strerror(err), err};
}

constexpr const char* CapabilityAttribute = "security.capability";

// The DOS attributes of a file on an NTFS drive (read-only, hidden, system, archive...), as
// ntfs-3g gives them: four bytes, big-endian, never listed with the other attributes.
constexpr const char* DosAttributes = "system.ntfs_attrib_be";
constexpr std::size_t DosSize = 4;
constexpr unsigned char DosReadOnly = 0x01;

// The file as the save opened it, by its name.
struct Target {
    fs::path name;
    std::string file;  // as messages name it: as given, not a link's target
    UniqueFd fd;       // opened for writing, so that a file the user may not write is refused;
                       // only read from (see Rewrite)
    struct stat st {};
    std::string dos;  // its DOS attributes, where the drive has them
};

// The real file's folder, where a new file would go.
struct Folder {
    fs::path path;
    std::string base;     // the real file's name in it
    UniqueFd readable;    // for its flags and its flush; absent where the folder may not be read
    UniqueFd pathOnly;    // otherwise, for the calls relative to the folder
    bool procFd = false;  // /proc/self/fd can name an unnamed file

    [[nodiscard]] int Handle() const noexcept {
        return readable.Valid() ? readable.Get() : pathOnly.Get();
    }
    [[nodiscard]] std::string Quoted() const { return says::Quoted(path.string()); }
};

// The replacement: its descriptor, and its hidden name while it has one.
struct NewFile {
    UniqueFd fd;
    std::optional<TempName> temp;
};

constexpr int HeldSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// Written by a handler on whichever thread takes the signal, read by the save's own.
std::atomic<int> noted{0};
static_assert(std::atomic<int>::is_always_lock_free, "a signal handler may only use it so");

extern "C" void NoteSignal(int signal) {
    noted.store(signal);
}

// Ctrl-C, a hang-up or a polite kill waits for the save's few system calls, then takes effect
// as it would have. A file-size limit makes a write fail with EFBIG, reported as any other
// failure, instead of ending the program in the middle. Ctrl-Z is left alone: the program
// stops as a shell expects, and goes on where it stopped.
class SaveSignals {
  public:
    SaveSignals() {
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
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        ::sigaction(SIGXFSZ, &ignore, &oldFileSize_);
    }
    SaveSignals(const SaveSignals&) = delete;
    SaveSignals& operator=(const SaveSignals&) = delete;
    ~SaveSignals() {
        ::sigaction(SIGXFSZ, &oldFileSize_, nullptr);
        for (std::size_t i = 0; i < std::size(HeldSignals); ++i) {
            ::sigaction(HeldSignals[i], &old_[i], nullptr);
        }
        // What this thread held is delivered here, as it would have been.
        ::pthread_sigmask(SIG_SETMASK, &oldMask_, nullptr);
        if (const int signal = noted.exchange(0)) ::kill(::getpid(), signal);
    }

  private:
    sigset_t oldMask_{};
    struct sigaction old_[std::size(HeldSignals)]{};
    struct sigaction oldFileSize_ {};
};

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

class LinuxSave final : public SaveSteps {
  public:
    explicit LinuxSave(const fs::path& name);

    [[nodiscard]] const std::string& File() const override { return target_.file; }
    [[nodiscard]] std::uint64_t Names() const override;
    [[nodiscard]] bool HeldByAnother() const override;
    [[nodiscard]] RealFolder FindRealFolder() override;
    [[nodiscard]] Step CreateNewFile() override;
    [[nodiscard]] Step WriteNewFile(std::string_view bytes) override;
    void FlushNewFile() override;
    [[nodiscard]] Step KeepNewFile() override;
    [[nodiscard]] FileId Opened() const override;
    [[nodiscard]] Seen NamedFile() override;
    [[nodiscard]] Seen RealEntry() override;
    [[nodiscard]] std::string ReadOpened() override;
    [[nodiscard]] Replacement Replace() override;
    [[nodiscard]] Seen DisplacedFile() override;
    [[nodiscard]] std::string ReadDisplaced() override;
    [[nodiscard]] std::string DisplacedName() const override;
    [[nodiscard]] std::optional<Reason> PutBack() override;
    [[nodiscard]] std::optional<Reason> RemoveDisplaced() override;
    void TakeBack(const std::string& what) override;
    void OpenForRewrite() override;
    void Rewrite(std::string_view part, std::uint64_t at, std::uint64_t size) override;
    void Finish() override;

  private:
    [[nodiscard]] Step CarryOver();

    const SaveSignals signals_;  // first made, last gone: a held signal acts once all is clean
    Target target_;
    std::optional<Folder> folder_;
    std::optional<NewFile> fresh_;  // after folder_, whose descriptor its name needs
    UniqueFd out_;                  // the rewrite's own descriptor
    std::string displaced_;         // the hidden name that holds what the exchange displaced
    bool replaced_ = false;
};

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

std::unique_ptr<SaveSteps> OpenForSave(const fs::path& name) {
    return std::make_unique<LinuxSave>(name);
}

// Every save takes the folder shared for its whole run (LinuxSave::FindRealFolder); a sweep takes
// it alone, or not at all. A folder that may not be read cannot be locked: its copies are still
// told apart by their own locks.
class FolderLock final : public FolderTurn {
  public:
    explicit FolderLock(UniqueFd fd) : fd_(std::move(fd)) {}

  private:
    UniqueFd fd_;
};

std::unique_ptr<FolderTurn> TakeFolderTurn(const fs::path& folder, bool wait) {
    UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.Valid()) return std::make_unique<FolderLock>(std::move(fd));
    // A save takes a few milliseconds; one stopped (Ctrl-Z) is not waited for beyond that.
    for (int tries = 0; ::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0; ++tries) {
        if (errno != EWOULDBLOCK) break;
        if (!wait || tries == 1000) return nullptr;
        const timespec tick{0, 10000000};
        ::nanosleep(&tick, nullptr);
    }
    return std::make_unique<FolderLock>(std::move(fd));
}

// Locked by a running save; a link is not followed, and a FIFO does not hang the load.
CopyProbe ProbeCopy(const fs::path& copy) {
    UniqueFd fd(::open(copy.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!fd.Valid()) {
        if (errno == ENOENT) return {CopyState::Gone, {}};
        if (errno == ELOOP) return {CopyState::Dead, {}};
        return {CopyState::Dead, std::strerror(errno)};
    }
    if (::flock(fd.Get(), LOCK_EX | LOCK_NB) == 0) return {CopyState::Dead, {}};
    if (errno == EWOULDBLOCK) return {CopyState::Live, {}};
    return {CopyState::Dead, std::strerror(errno)};
}

std::optional<std::string> RemoveCopy(const fs::path& copy) {
    if (::unlink(copy.c_str()) == 0 || errno == ENOENT) return std::nullopt;
    return std::strerror(errno);
}

bool IsNotFound(int code) noexcept {
    return code == ENOENT || code == ENOTDIR;
}

// Linux replaces a file in one step, an exchange or a rename: the name is never empty.
bool ReplacementLeavesNameEmpty() noexcept {
    return false;
}

std::optional<std::string> RenameWithoutReplacing(const fs::path& from, const fs::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return std::nullopt;
    }
    return std::strerror(errno);
}

namespace {

LinuxSave::LinuxSave(const fs::path& name) : target_{name, name.string(), UniqueFd(), {}, {}} {
    const std::string& file = target_.file;
    // By its name, so that the kernel follows links under its own rules (fs.protected_symlinks).
    // A file with no name left was replaced as it was opened (another save took its place): the
    // name is opened again, for the file it leads to now.
    for (int tries = 0;; ++tries) {
        target_.fd = UniqueFd(::open(name.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
        if (!target_.fd.Valid()) throw says::CannotOpen(file, Errno(errno));
        if (::fstat(target_.fd.Get(), &target_.st) != 0) {
            throw says::CannotOpen(file, Errno(errno));
        }
        if (!S_ISREG(target_.st.st_mode)) throw says::NotARegularFile(file);
        if (target_.st.st_nlink != 0) break;
        if (tries == 100) throw says::Removed(file);
    }
    // Shared with any other save of the same file: once the exchange has put the old file under
    // the new one's hidden name, a load sees a running save there, not a copy to sweep.
    (void)::flock(target_.fd.Get(), LOCK_SH | LOCK_NB);
    // ntfs-3g lets a file marked read-only be written: refused as Windows refuses it.
    std::string dos(DosSize, '\0');
    if (::fgetxattr(target_.fd.Get(), DosAttributes, dos.data(), dos.size()) ==
        static_cast<ssize_t>(DosSize)) {
        if ((static_cast<unsigned char>(dos[DosSize - 1]) & DosReadOnly) != 0) {
            throw says::CannotOpen(file, {"the file is marked read-only", EACCES});
        }
        target_.dos = std::move(dos);
    }
}

// The real file's path, links followed: as the kernel found it, or else worked out from the
// name and confirmed to be the same file (where there is no /proc, in a chroot or a container).
std::optional<fs::path> RealPath(const Target& target, bool& procFd) {
    const std::string link = "/proc/self/fd/" + std::to_string(target.fd.Get());
    std::string buffer(PATH_MAX, '\0');
    const ssize_t n = ::readlink(link.c_str(), buffer.data(), buffer.size());
    if (n > 0 && static_cast<std::size_t>(n) < buffer.size() && buffer[0] == '/') {
        buffer.resize(static_cast<std::size_t>(n));
        procFd = true;
        return fs::path(buffer);
    }
    procFd = false;
    const std::unique_ptr<char, decltype(&::free)> real(::realpath(target.name.c_str(), nullptr),
                                                        &::free);
    struct stat st {};
    if (!real || ::stat(real.get(), &st) != 0 || !SameFile(st, target.st)) return std::nullopt;
    return fs::path(real.get());
}

std::optional<Folder> OpenFolder(const fs::path& path) {
    UniqueFd readable(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (readable.Valid()) return Folder{path, {}, std::move(readable), UniqueFd(), false};
    UniqueFd pathOnly(::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!pathOnly.Valid()) return std::nullopt;
    return Folder{path, {}, UniqueFd(), std::move(pathOnly), false};
}

// A folder where names can be added but none removed or replaced.
bool AppendOnly(int folder) {
    int flags = 0;
    return ::ioctl(folder, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_APPEND_FL) != 0;
}

// Failures that say this folder takes no new file, or that the new file cannot be what the old
// one was; the file itself may still be rewritten in place.
bool RefusesNewFile(int err) {
    return err == EACCES || err == EPERM || err == ENAMETOOLONG || err == ENOSYS ||
           err == ENOTSUP || err == EOPNOTSUPP || err == EBUSY || err == EROFS;
}

std::uint64_t LinuxSave::Names() const {
    return target_.st.st_nlink;
}

// Linux has no share modes that would tell.
bool LinuxSave::HeldByAnother() const {
    return false;
}

RealFolder LinuxSave::FindRealFolder() {
    bool procFd = false;
    const std::optional<fs::path> real = RealPath(target_, procFd);
    if (!real) return RealFolder::NotFound;
    // Where the kernel finds the file now: moved since it was opened (under another save's
    // hidden name, say), it is no longer the file the name leads to.
    struct stat named {};
    if (::stat(target_.name.c_str(), &named) != 0)
        throw says::CannotLook(target_.file, Errno(errno));
    if (!SameFile(named, target_.st)) throw says::Replaced(target_.file);
    folder_ = OpenFolder(real->parent_path());
    if (!folder_) return RealFolder::NotFound;
    if (folder_->readable.Valid() && AppendOnly(folder_->readable.Get())) {
        folder_.reset();
        return RealFolder::KeepsEveryName;
    }
    // No load sweeps the folder while the save runs (TakeFolderTurn).
    if (folder_->readable.Valid()) (void)::flock(folder_->readable.Get(), LOCK_SH);
    folder_->base = real->filename().string();
    folder_->procFd = procFd;
    return RealFolder::Usable;
}

std::string TempNameFor(const Folder& folder) {
    return CopyName(std::string_view(folder.base), CopyRole::New, CopyId());
}

// Held for the whole save, so that a load sees a running save's copy, and lets it be: the
// system lets go of the lock when the process ends, however it ends.
bool MarkLive(int fd) {
    return ::flock(fd, LOCK_EX) == 0 || errno == ENOLCK || errno == EOPNOTSUPP;
}

// Whether the name still leads to the file: a load may have swept a copy that was named before
// it was locked.
bool StillThere(int folder, const std::string& name, int fd) {
    struct stat named {};
    struct stat open {};
    return ::fstatat(folder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
           ::fstat(fd, &open) == 0 && SameFile(named, open);
}

// Unnamed where the file system allows, so that no name exists until the last moment;
// otherwise under a hidden name of its own from the start.
Step LinuxSave::CreateNewFile() {
    const Folder& folder = *folder_;
    const int dir = folder.Handle();
    int err = EOPNOTSUPP;
    if (folder.procFd) {
        UniqueFd fd(::openat(dir, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
        if (fd.Valid() && MarkLive(fd.Get())) {
            fresh_.emplace(NewFile{std::move(fd), std::nullopt});
        } else {
            err = errno;
        }
    }
    if (!fresh_ && (err == EOPNOTSUPP || err == EISDIR || err == EINVAL || err == ENOENT)) {
        for (int tries = 0; tries < 100; ++tries) {
            std::string name = TempNameFor(folder);
            UniqueFd fd(::openat(dir, name.c_str(),
                                 O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0600));
            if (fd.Valid()) {
                if (!MarkLive(fd.Get())) {
                    err = errno;
                    ::unlinkat(dir, name.c_str(), 0);
                    break;
                }
                if (!StillThere(dir, name, fd.Get())) continue;
                fresh_.emplace(NewFile{std::move(fd), std::nullopt});
                fresh_->temp.emplace(dir, std::move(name));
                break;
            }
            err = errno;
            if (err != EEXIST) break;
        }
    }
    if (!fresh_) {
        if (RefusesNewFile(err)) return Step::Refused;
        throw says::CannotCreate(target_.file, folder.Quoted(), Errno(err));
    }
    return Step::Done;
}

// The contents first: a write takes set-id bits and capabilities away, so they come after.
Step LinuxSave::WriteNewFile(std::string_view bytes) {
    if (const int err = WriteAll(fresh_->fd.Get(), bytes, 0)) {
        throw says::CannotWriteNew(target_.file, folder_->Quoted(), Errno(err));
    }
    return CarryOver();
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
        if (::fsetxattr(to, name.c_str(), value.data(), value.size(), 0) != 0) {
            // Only a privileged user may give a file capabilities; the file's owner keeps none
            // either way, since the system takes them from a file rewritten in place too.
            if (errno == EPERM && name == CapabilityAttribute) continue;
            return errno;
        }
    }
    return 0;
}

// A file system without flags answers with one of these.
bool NoFlags(int err) {
    return err == ENOTTY || err == EOPNOTSUPP || err == EINVAL || err == ENOSYS;
}

// Gives to the new file the old one's flags that any owner may set (chattr's A, d, S and the
// like), and drops those the folder gave it; the others take a privilege, or are the file
// system's own. Returns 0 or the errno.
int CopyFlags(int from, int to) {
    constexpr int OwnersFlags = FS_SECRM_FL | FS_UNRM_FL | FS_COMPR_FL | FS_SYNC_FL | FS_NODUMP_FL |
                                FS_NOATIME_FL | FS_NOTAIL_FL | FS_NOCOMP_FL;
    int old = 0;
    if (::ioctl(from, FS_IOC_GETFLAGS, &old) != 0) return NoFlags(errno) ? 0 : errno;
    int flags = 0;
    if (::ioctl(to, FS_IOC_GETFLAGS, &flags) == 0) {
        const int wanted = (flags & ~OwnersFlags) | (old & OwnersFlags);
        if (wanted == flags || ::ioctl(to, FS_IOC_SETFLAGS, &wanted) == 0) return 0;
    }
    // The old file has flags: a new one that has none, or refuses them, cannot take its place.
    return NoFlags(errno) ? EOPNOTSUPP : errno;
}

// Refused, with the hidden name taken back, where the new file cannot carry what the old one
// does (not this user's to give, a group that a user namespace does not map, a drive with no
// modes, a flag it cannot take): the old file still has it, and is rewritten in place instead.
Step LinuxSave::CarryOver() {
    const int from = target_.fd.Get();
    const int to = fresh_->fd.Get();
    const struct stat& st = target_.st;
    std::string what;
    int err = 0;
    if (::fchown(to, st.st_uid, st.st_gid) != 0) {
        what = "set the owner of";
        err = errno == EINVAL ? EPERM : errno;
    } else if ((err = CopyAttributes(from, to)) != 0) {
        what = "copy the attributes to";
        if (err == ENODATA) err = ENOTSUP;
    } else if (::fchmod(to, st.st_mode & 07777) != 0) {
        what = "set the permissions of";
        err = errno;
    } else if (!target_.dos.empty() &&
               ::fsetxattr(to, DosAttributes, target_.dos.data(), target_.dos.size(), 0) != 0) {
        // After the mode, which a driver may turn into the read-only attribute.
        what = "copy the attributes to";
        err = errno;
    } else if ((err = CopyFlags(from, to)) != 0) {
        what = "set the flags of";
    } else {
        return Step::Done;
    }
    if (fresh_->temp) {
        TakeBack("cannot " + what + " the new file (" + std::strerror(err) + "), ");
    }
    if (RefusesNewFile(err)) return Step::Refused;
    throw says::CannotCarryOver(target_.file, what, folder_->Quoted(), Errno(err));
}

void LinuxSave::FlushNewFile() {
    if (::fsync(fresh_->fd.Get()) != 0) {
        throw says::CannotFlushNew(target_.file, folder_->Quoted(), Errno(errno));
    }
}

// An unnamed file gets its hidden name only now, just before the look and the exchange.
Step LinuxSave::KeepNewFile() {
    if (fresh_->temp) return Step::Done;
    const Folder& folder = *folder_;
    const std::string self = "/proc/self/fd/" + std::to_string(fresh_->fd.Get());
    int err = 0;
    for (int tries = 0; tries < 100; ++tries) {
        std::string name = TempNameFor(folder);
        if (::linkat(AT_FDCWD, self.c_str(), folder.Handle(), name.c_str(), AT_SYMLINK_FOLLOW) ==
            0) {
            fresh_->temp.emplace(folder.Handle(), std::move(name));
            return Step::Done;
        }
        err = errno;
        if (err != EEXIST) break;
    }
    if (RefusesNewFile(err) || err == ENOENT) return Step::Refused;
    throw says::CannotName(target_.file, folder.Quoted(), Errno(err));
}

FileId IdOf(const struct stat& st) {
    return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

Seen SeenBy(int result, const struct stat& st) {
    if (result == 0) return {IdOf(st), false, {}};
    const int err = errno;
    return {std::nullopt, err == ENOENT || err == ENOTDIR, Errno(err)};
}

FileId LinuxSave::Opened() const {
    return IdOf(target_.st);
}

Seen LinuxSave::NamedFile() {
    struct stat named {};
    return SeenBy(::stat(target_.name.c_str(), &named), named);
}

Seen LinuxSave::RealEntry() {
    struct stat entry {};
    return SeenBy(::fstatat(folder_->Handle(), folder_->base.c_str(), &entry, AT_SYMLINK_NOFOLLOW),
                  entry);
}

std::string LinuxSave::ReadOpened() {
    return ReadAll(target_.fd.Get(), target_.file, target_.st.st_size);
}

// Where the kernel offers it, the two are exchanged, so that what was displaced can be checked;
// elsewhere (exFAT, ntfs-3g) a plain rename keeps nothing. Refused, with the hidden name taken
// back, where the folder refuses the rename.
Replacement LinuxSave::Replace() {
    const Folder& folder = *folder_;
    const int dir = folder.Handle();
    const std::string temp = fresh_->temp->Name();
    const char* base = folder.base.c_str();
    if (::renameat2(dir, temp.c_str(), dir, base, RENAME_EXCHANGE) == 0) {
        // The hidden name holds the displaced file now: never removed but by RemoveDisplaced.
        fresh_->temp->Commit();
        displaced_ = temp;
        replaced_ = true;
        return Replacement::DisplacedKept;
    }
    int err = errno;
    if (err == EINVAL || err == ENOSYS || err == ENOTSUP || err == EOPNOTSUPP) {
        err = ::renameat(dir, temp.c_str(), dir, base) == 0 ? 0 : errno;
    }
    if (err == 0) {
        fresh_->temp->Commit();
        replaced_ = true;
        return Replacement::DisplacedGone;
    }
    TakeBack("cannot replace the file (" + std::string(std::strerror(err)) + "), ");
    if (err == ENOENT) throw says::Removed(target_.file);
    if (RefusesNewFile(err)) return Replacement::Refused;
    throw says::CannotReplace(target_.file, Errno(err));
}

Seen LinuxSave::DisplacedFile() {
    struct stat displaced {};
    return SeenBy(::fstatat(folder_->Handle(), displaced_.c_str(), &displaced, AT_SYMLINK_NOFOLLOW),
                  displaced);
}

// Through the descriptor opened at the start: the displaced file is that file.
std::string LinuxSave::ReadDisplaced() {
    return ReadOpened();
}

std::string LinuxSave::DisplacedName() const {
    return says::Quoted((folder_->path / displaced_).string());
}

// Exchanged back: the new file is under the hidden name again, for TakeBack.
std::optional<Reason> LinuxSave::PutBack() {
    const int dir = folder_->Handle();
    if (::renameat2(dir, displaced_.c_str(), dir, folder_->base.c_str(), RENAME_EXCHANGE) != 0) {
        return Errno(errno);
    }
    fresh_->temp.emplace(dir, std::exchange(displaced_, {}));
    replaced_ = false;
    return std::nullopt;
}

std::optional<Reason> LinuxSave::RemoveDisplaced() {
    if (::unlinkat(folder_->Handle(), displaced_.c_str(), 0) != 0 && errno != ENOENT) {
        return Errno(errno);
    }
    return std::nullopt;
}

// Removes the hidden name after a failure, or says which file was left.
void LinuxSave::TakeBack(const std::string& what) {
    const std::string left = says::Quoted((folder_->path / fresh_->temp->Name()).string());
    if (const int gone = fresh_->temp->Remove()) {
        throw says::LeftBehind(target_.file, what, left, Errno(gone));
    }
}

// The writes go through a descriptor of their own, never read from: some FUSE drivers
// (fusefat) drop writes to a descriptor that was read from.
void LinuxSave::OpenForRewrite() {
    const std::string& file = target_.file;
    fresh_.reset();
    out_ = UniqueFd(::open(target_.name.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!out_.Valid()) throw says::CannotOpen(file, Errno(errno));
    struct stat now {};
    if (::fstat(out_.Get(), &now) != 0 || !SameFile(now, target_.st)) throw says::Replaced(file);
}

// Writes part at its offset, then cuts off what the file has beyond size. It keeps all the file
// carries, being the same file, but for the set-id bits that the kernel takes from a file
// written by anyone but root: its owner gives them back.
void LinuxSave::Rewrite(std::string_view part, std::uint64_t at, std::uint64_t size) {
    const std::string& file = target_.file;
    // A limit on file sizes would stop the write part way: refused before anything is written.
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        limit.rlim_cur < at + part.size()) {
        throw says::CannotWriteAtAll(file, Errno(EFBIG));
    }
    if (const int err = WriteAll(out_.Get(), part, static_cast<off_t>(at))) {
        throw says::CannotWriteInPlace(file, Errno(err));
    }
    struct stat now {};
    if (::fstat(out_.Get(), &now) == 0 && static_cast<std::uint64_t>(now.st_size) > size &&
        ::ftruncate(out_.Get(), static_cast<off_t>(size)) != 0) {
        throw says::CannotCut(file, Errno(errno));
    }
    constexpr mode_t SetId = S_ISUID | S_ISGID;
    if ((target_.st.st_mode & SetId) != 0 && ::fstat(out_.Get(), &now) == 0 &&
        (now.st_mode & SetId) != (target_.st.st_mode & SetId) &&
        ::fchmod(out_.Get(), target_.st.st_mode & 07777) != 0) {
        Warn(says::CannotKeepSetId(file, Errno(errno)));
    }
    if (::fsync(out_.Get()) != 0) throw says::CannotFlushInPlace(file, Errno(errno));
}

// The new file was flushed before the rename, so a failed close loses nothing; the folder's
// flush only makes the rename durable sooner, and a folder that may not be read is left to the
// system, which flushes it in its own time.
void LinuxSave::Finish() {
    const std::string& file = target_.file;
    if (!replaced_) {
        if (const int e = out_.Close()) Warn(says::CannotCloseInPlace(file, Errno(e)));
    } else if (const int e = fresh_->fd.Close()) {
        Warn(says::CannotCloseNew(file, Errno(e)));
    } else if (folder_->readable.Valid() && ::fsync(folder_->readable.Get()) != 0 &&
               errno != EINVAL) {
        Warn(says::CannotFlushFolder(file, folder_->Quoted(), Errno(errno)));
    }
}

}  // namespace
}  // namespace tkx::platform
