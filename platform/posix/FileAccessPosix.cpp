// The file layer on POSIX. Every system call of the load and the save lives here.
//
// The save, in short: open the file by its name and check it; choose between replacing it with
// a new file in its folder and rewriting it in place; then, on either path, compare the file
// with what was loaded at the last moment before the change becomes visible.

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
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
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "FileAccess.h"
#include "FileLayer.h"
#include "IoError.h"
#include "NameGuard.h"

namespace platform {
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

constexpr const char* CapabilityAttribute = "security.capability";

// The file as the save opened it, by its name.
struct Target {
    fs::path name;
    std::string file;  // as messages name it: as given, not a link's target
    UniqueFd fd;       // opened for writing, so that a file the user may not write is refused;
                       // only read from (see RewriteInPlace)
    struct stat st {};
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
    [[nodiscard]] std::string Quoted() const { return '"' + path.string() + '"'; }
};

// The replacement: its descriptor, and its temporary name while it has one.
struct NewFile {
    UniqueFd fd;
    std::optional<TempName> temp;
    struct stat st {};
};

Target OpenTarget(const fs::path& name);
std::optional<Folder> FolderForNewFile(const Target& target);
std::optional<std::string> Replace(Target& target, const Folder& folder, std::string_view bytes,
                                   const ContentsCheck& check);
std::string RewriteInPlace(Target& target, std::string_view bytes, const ContentsCheck& check);

constexpr int HeldSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

volatile std::sig_atomic_t noted = 0;

extern "C" void NoteSignal(int signal) {
    noted = signal;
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
        if (const int signal = noted) {
            noted = 0;
            ::kill(::getpid(), signal);
        }
    }

  private:
    sigset_t oldMask_{};
    struct sigaction old_[std::size(HeldSignals)]{};
    struct sigaction oldFileSize_ {};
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

std::string ReplaceFileBytes(const fs::path& name, std::string_view bytes,
                             const ContentsCheck& check) {
    const SaveSignals signals;
    Target target = OpenTarget(name);
    if (const std::optional<Folder> folder = FolderForNewFile(target)) {
        if (std::optional<std::string> warning = Replace(target, *folder, bytes, check)) {
            return *warning;
        }
        // Nothing was changed: the folder, or the new file, could not take what the old one
        // carries. The file itself can.
    }
    return RewriteInPlace(target, bytes, check);
}

namespace {

std::string Quoted(const std::string& s) {
    return '"' + s + '"';
}

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

Target OpenTarget(const fs::path& name) {
    Target target{name, name.string(), UniqueFd(), {}};
    const std::string& file = target.file;
    // By its name, so that the kernel follows links under its own rules (fs.protected_symlinks).
    target.fd = UniqueFd(::open(name.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!target.fd.Valid()) throw IoError::FromErrno(file, "cannot open for writing", errno);
    if (::fstat(target.fd.Get(), &target.st) != 0) {
        throw IoError::FromErrno(file, "cannot open for writing", errno);
    }
    if (!S_ISREG(target.st.st_mode)) {
        throw IoError(file, "cannot open for writing", "not a regular file");
    }
    if (target.st.st_nlink == 0) {
        throw IoError(file, "not saved", "the file was removed while saving");
    }
    return target;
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

// The folder for a new file; nothing where the file is to be rewritten in place: a file of
// several names (a new file would split them), a real folder that cannot be found or opened, or
// an append-only one (it would keep the temporary name too).
std::optional<Folder> FolderForNewFile(const Target& target) {
    if (target.st.st_nlink != 1) return std::nullopt;
    bool procFd = false;
    const std::optional<fs::path> real = RealPath(target, procFd);
    if (!real) return std::nullopt;
    std::optional<Folder> folder = OpenFolder(real->parent_path());
    if (!folder || (folder->readable.Valid() && AppendOnly(folder->readable.Get()))) {
        return std::nullopt;
    }
    folder->base = real->filename().string();
    folder->procFd = procFd;
    return folder;
}

// Failures that say this folder takes no new file, or that the new file cannot be what the old
// one was; the file itself may still be rewritten in place.
bool RefusesNewFile(int err) {
    return err == EACCES || err == EPERM || err == ENAMETOOLONG || err == ENOSYS ||
           err == ENOTSUP || err == EOPNOTSUPP || err == EBUSY || err == EROFS;
}

// Removes the temporary name after a failure, or says which file was left.
void TakeBack(NewFile& fresh, const Target& target, const Folder& folder, const std::string& what) {
    const std::string left = Quoted((folder.path / fresh.temp->Name()).string());
    if (const int gone = fresh.temp->Remove()) {
        throw IoError::FromErrno(target.file, what + "and cannot remove the new file " + left,
                                 gone);
    }
}

std::optional<NewFile> CreateNewFile(const Target& target, const Folder& folder, NameGuard& guard);
void WriteNewFile(NewFile& fresh, const Target& target, const Folder& folder,
                  std::string_view bytes);
bool CarryOver(NewFile& fresh, const Target& target, const Folder& folder);
void CheckAtTheLastMoment(const Target& target, const Folder* folder, const ContentsCheck& check);
bool Name(NewFile& fresh, const Target& target, const Folder& folder, NameGuard& guard);
std::optional<std::string> Swap(NewFile& fresh, const Target& target, const Folder& folder);
std::string Finish(NewFile& fresh, const Target& target, const Folder& folder);

// The new contents in a new file beside the old one, renamed over it in one step. Returns a
// warning (or an empty one) once the name leads to the new contents; nothing, with the old
// file untouched and no name left, where this folder or file cannot be replaced so.
std::optional<std::string> Replace(Target& target, const Folder& folder, std::string_view bytes,
                                   const ContentsCheck& check) {
    NameGuard guard(folder.Handle());
    std::optional<NewFile> fresh = CreateNewFile(target, folder, guard);
    if (!fresh) return std::nullopt;
    // The contents first: a write takes set-id bits and capabilities away, so they come after.
    WriteNewFile(*fresh, target, folder, bytes);
    if (!CarryOver(*fresh, target, folder)) return std::nullopt;
    if (::fsync(fresh->fd.Get()) != 0) {
        throw IoError::FromErrno(
            target.file, "cannot flush the new file in " + folder.Quoted() + " to disk", errno);
    }
    CheckAtTheLastMoment(target, &folder, check);
    if (!Name(*fresh, target, folder, guard)) return std::nullopt;
    std::optional<std::string> warning = Swap(*fresh, target, folder);
    if (!warning) return std::nullopt;
    guard.Done();
    std::string finished = Finish(*fresh, target, folder);
    return warning->empty() ? finished : *warning;
}

std::string TempNameFor(const Folder& folder) {
    return "." + folder.base + "." + RandomSuffix();
}

// A new, empty file in the folder: unnamed where the file system allows, so that no name
// exists until the last moment; otherwise under a hidden name of its own, watched from the
// start. Nothing where the folder refuses a new file.
std::optional<NewFile> CreateNewFile(const Target& target, const Folder& folder, NameGuard& guard) {
    const int dir = folder.Handle();
    int err = EOPNOTSUPP;
    if (folder.procFd) {
        UniqueFd fd(::openat(dir, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
        if (fd.Valid()) {
            NewFile fresh{std::move(fd), std::nullopt, {}};
            if (::fstat(fresh.fd.Get(), &fresh.st) != 0) {
                throw IoError::FromErrno(target.file,
                                         "cannot create a new file in " + folder.Quoted(), errno);
            }
            return fresh;
        }
        err = errno;
    }
    if (err == EOPNOTSUPP || err == EISDIR || err == EINVAL || err == ENOENT) {
        for (int tries = 0; tries < 100; ++tries) {
            std::string name = TempNameFor(folder);
            UniqueFd fd(guard.Create(name, target.st.st_dev, err));
            if (fd.Valid()) {
                NewFile fresh{std::move(fd), std::nullopt, {}};
                fresh.temp.emplace(dir, name);
                if (::fstat(fresh.fd.Get(), &fresh.st) != 0) {
                    throw IoError::FromErrno(
                        target.file, "cannot create a new file in " + folder.Quoted(), errno);
                }
                return fresh;
            }
            if (err != EEXIST) break;
        }
    }
    if (RefusesNewFile(err)) return std::nullopt;
    throw IoError::FromErrno(target.file, "cannot create a new file in " + folder.Quoted(), err);
}

void WriteNewFile(NewFile& fresh, const Target& target, const Folder& folder,
                  std::string_view bytes) {
    if (const int err = WriteAll(fresh.fd.Get(), bytes, 0)) {
        throw IoError::FromErrno(target.file, "cannot write the new file in " + folder.Quoted(),
                                 err);
    }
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

// Gives the new file the old one's owner, group, attributes and permissions. False, with the
// temporary name taken back, where the new file cannot carry them (not this user's to give, a
// group that a user namespace does not map, a drive with no modes): the old file still has
// them, and is rewritten in place instead.
bool CarryOver(NewFile& fresh, const Target& target, const Folder& folder) {
    const int from = target.fd.Get();
    const int to = fresh.fd.Get();
    const struct stat& st = target.st;
    std::string step;
    int err = 0;
    if (::fchown(to, st.st_uid, st.st_gid) != 0) {
        step = "cannot set the owner of";
        err = errno == EINVAL ? EPERM : errno;
    } else if ((err = CopyAttributes(from, to)) != 0) {
        step = "cannot copy the attributes to";
        if (err == ENODATA) err = ENOTSUP;
    } else if (::fchmod(to, st.st_mode & 07777) != 0) {
        step = "cannot set the permissions of";
        err = errno;
    } else {
        return true;
    }
    if (fresh.temp)
        TakeBack(fresh, target, folder, step + " the new file (" + std::strerror(err) + "), ");
    if (RefusesNewFile(err)) return false;
    throw IoError::FromErrno(target.file, step + " the new file in " + folder.Quoted(), err);
}

// The name, links followed, and the real file's entry in its folder must still lead to the
// file that was opened, and its contents pass check. Throws "not saved" otherwise.
void CheckAtTheLastMoment(const Target& target, const Folder* folder, const ContentsCheck& check) {
    struct stat named {};
    struct stat entry {};
    const bool byName = ::stat(target.name.c_str(), &named) == 0;
    const int nameErr = errno;
    const bool inFolder = folder == nullptr || ::fstatat(folder->Handle(), folder->base.c_str(),
                                                         &entry, AT_SYMLINK_NOFOLLOW) == 0;
    if ((!byName && (nameErr == ENOENT || nameErr == ENOTDIR)) || !inFolder) {
        throw IoError(target.file, "not saved", "the file was removed while saving");
    }
    if (!byName)
        throw IoError::FromErrno(target.file, "not saved, since the file cannot be looked at",
                                 nameErr);
    if (folder != nullptr && !SameFile(entry, target.st)) {
        throw IoError(target.file, "not saved", "another program replaced the file while saving");
    }
    if (!SameFile(named, target.st)) {
        throw IoError(target.file, "not saved",
                      "the name now leads to another file (a link changed, or the file was "
                      "replaced) while saving");
    }
    if (check) check(ReadAll(target.fd.Get(), target.file, target.st.st_size));
}

// Gives the unnamed new file its temporary name, watched before it exists. False, with nothing
// named, where the folder refuses it.
bool Name(NewFile& fresh, const Target& target, const Folder& folder, NameGuard& guard) {
    // Named from its creation, and watched since by name alone: drives without unnamed files
    // (FUSE ones) need not keep an inode's number once no one has it open.
    if (fresh.temp) return true;
    const std::string self = "/proc/self/fd/" + std::to_string(fresh.fd.Get());
    int err = 0;
    for (int tries = 0; tries < 100; ++tries) {
        std::string name = TempNameFor(folder);
        guard.Watch(name, fresh.st.st_dev, fresh.st.st_ino, target.st.st_ino);
        if (::linkat(AT_FDCWD, self.c_str(), folder.Handle(), name.c_str(), AT_SYMLINK_FOLLOW) ==
            0) {
            fresh.temp.emplace(folder.Handle(), std::move(name));
            return true;
        }
        err = errno;
        if (err != EEXIST) break;
    }
    if (RefusesNewFile(err) || err == ENOENT) return false;
    throw IoError::FromErrno(target.file, "cannot name the new file in " + folder.Quoted(), err);
}

// Puts the new file in the old one's place. Where the kernel offers it, the two are exchanged,
// so that what was displaced can be checked: if it is not the file that was loaded, another
// program's file came in after the last check, and it is put back. Returns a warning (or an
// empty one) once replaced; nothing, with the temporary name taken back, where the folder
// refuses the rename.
std::optional<std::string> Swap(NewFile& fresh, const Target& target, const Folder& folder) {
    const int dir = folder.Handle();
    const std::string tempName = fresh.temp->Name();  // kept past Commit, which forgets it
    const char* temp = tempName.c_str();
    const char* base = folder.base.c_str();
    int err = 0;
    if (::renameat2(dir, temp, dir, base, RENAME_EXCHANGE) == 0) {
        struct stat displaced {};
        if (::fstatat(dir, temp, &displaced, AT_SYMLINK_NOFOLLOW) == 0 &&
            SameFile(displaced, target.st)) {
            fresh.temp->Commit();
            if (::unlinkat(dir, temp, 0) != 0) {
                return IoError::FromErrno(target.file,
                                          "saved, but cannot remove the old file, left as " +
                                              Quoted((folder.path / temp).string()),
                                          errno)
                    .what();
            }
            return std::string();
        }
        if (::renameat2(dir, temp, dir, base, RENAME_EXCHANGE) != 0) {
            fresh.temp->Commit();
            throw IoError::FromErrno(target.file,
                                     "saved over another program's file, which came in while "
                                     "saving and cannot be put back; it is now " +
                                         Quoted((folder.path / temp).string()),
                                     errno);
        }
        TakeBack(fresh, target, folder,
                 "not saved (another program replaced the file while saving), ");
        throw IoError(target.file, "not saved",
                      "another program replaced the file while saving; its file was kept");
    }
    err = errno;
    if (err == EINVAL || err == ENOSYS || err == ENOTSUP || err == EOPNOTSUPP) {
        err = ::renameat(dir, temp, dir, base) == 0 ? 0 : errno;
    }
    if (err == 0) {
        fresh.temp->Commit();
        return std::string();
    }
    TakeBack(fresh, target, folder,
             "cannot replace the file (" + std::string(std::strerror(err)) + "), ");
    if (err == ENOENT) throw IoError(target.file, "not saved", "the file was removed while saving");
    if (RefusesNewFile(err)) return std::nullopt;
    throw IoError::FromErrno(target.file, "cannot replace the file", err);
}

// Saved: what fails from here on is a warning. The new file was flushed before the rename, so a
// failed close loses nothing; the folder's flush only makes the rename durable sooner, and a
// folder that may not be read is left to the system, which flushes it in its own time.
std::string Finish(NewFile& fresh, const Target& target, const Folder& folder) {
    if (const int e = fresh.fd.Close()) {
        return IoError::FromErrno(target.file, "saved, but cannot close the new file", e).what();
    }
    if (folder.readable.Valid() && ::fsync(folder.readable.Get()) != 0 && errno != EINVAL) {
        return IoError::FromErrno(
                   target.file,
                   "saved, but cannot flush its folder " + folder.Quoted() + " to disk", errno)
            .what();
    }
    return {};
}

// Overwrites the file itself from the start, then cuts off what it had beyond the new contents.
// It never passes through empty; a crash in the middle leaves a mix of old and new. It keeps all
// the file carries, being the same file. The writes go through a descriptor of their own, never
// read from: some FUSE drivers (fusefat) drop writes to a descriptor that was read from.
std::string RewriteInPlace(Target& target, std::string_view bytes, const ContentsCheck& check) {
    const std::string& file = target.file;
    UniqueFd out(::open(target.name.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!out.Valid()) throw IoError::FromErrno(file, "cannot open for writing", errno);
    struct stat now {};
    if (::fstat(out.Get(), &now) != 0 || !SameFile(now, target.st)) {
        throw IoError(file, "not saved", "another program replaced the file while saving");
    }
    CheckAtTheLastMoment(target, nullptr, check);
    // A limit on file sizes would stop the write part way: refused before anything is written.
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        limit.rlim_cur < bytes.size()) {
        throw IoError::FromErrno(file, "cannot write in place", EFBIG);
    }
    if (const int err = WriteAll(out.Get(), bytes, 0)) {
        throw IoError::FromErrno(
            file, "cannot write in place (the file may hold part of the new contents)", err);
    }
    const auto size = static_cast<off_t>(bytes.size());
    if (now.st_size > size && ::ftruncate(out.Get(), size) != 0) {
        throw IoError::FromErrno(
            file,
            "written in place, but cannot cut off the old end (the file holds the new "
            "contents followed by part of the old)",
            errno);
    }
    if (::fsync(out.Get()) != 0) {
        throw IoError::FromErrno(
            file,
            "written in place, but cannot flush to disk (the file may hold the new "
            "contents, or lose them in a power cut)",
            errno);
    }
    // Written to the file that was opened; the name must still lead there for that to count.
    struct stat named {};
    if (::stat(target.name.c_str(), &named) != 0 || !SameFile(named, target.st)) {
        throw IoError(file, "not saved",
                      "another program removed or replaced the file while it was being "
                      "rewritten; what the name leads to now was not changed");
    }
    if (const int err = out.Close()) {
        return IoError::FromErrno(file, "saved, but cannot close the file", err).what();
    }
    return {};
}

}  // namespace
}  // namespace platform
