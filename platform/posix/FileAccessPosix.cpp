// The file layer on POSIX. Every system call of the load and the save lives here.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>
#include <utility>

#include "platform/FileAccess.h"
#include "platform/IoError.h"

namespace platform {
namespace fs = std::filesystem;
namespace {

// The same limit as the kernel's for nested links.
constexpr int MaxLinkDepth = 40;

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

// A temporary file that is removed unless it has been renamed into place.
class TempFile {
  public:
    TempFile(std::string path, int fd) : path_(std::move(path)), fd_(fd) {}
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    ~TempFile() {
        if (!committed_) ::unlink(path_.c_str());
    }

    [[nodiscard]] const std::string& Path() const noexcept { return path_; }
    [[nodiscard]] UniqueFd& Fd() noexcept { return fd_; }
    void Commit() noexcept { committed_ = true; }

  private:
    std::string path_;
    UniqueFd fd_;
    bool committed_ = false;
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

// The real file behind name: symbolic links in the last component followed, relative targets
// taken from the link's own folder. A missing final entry is returned as it is.
fs::path ResolveLinks(const fs::path& name) {
    fs::path path = name;
    for (int depth = 0;; ++depth) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0) {
            if (errno == ENOENT) return path;
            throw IoError::FromErrno(path.string(), "cannot look up", errno);
        }
        if (!S_ISLNK(st.st_mode)) return path;
        if (depth == MaxLinkDepth) {
            throw IoError::FromErrno(name.string(), "cannot follow the symbolic link", ELOOP);
        }
        std::error_code ec;
        fs::path target = fs::read_symlink(path, ec);
        if (ec) {
            throw IoError::FromErrno(path.string(), "cannot read the symbolic link", ec.value());
        }
        path = target.is_absolute() ? target : path.parent_path() / target;
    }
}

void FlushFolder(const fs::path& folder, const std::string& file) {
    UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const std::string step =
        "saved, but cannot flush its folder " + Quoted(folder.string()) + " to disk";
    if (!dir.Valid()) throw IoError::FromErrno(file, step, errno);
    // EINVAL: the folder's file system cannot flush folders; the rename is as durable as it gets.
    if (::fsync(dir.Get()) != 0 && errno != EINVAL) throw IoError::FromErrno(file, step, errno);
    if (const int err = dir.Close()) throw IoError::FromErrno(file, step, err);
}

// The fallback where no temporary file can be made: overwrite from the start, then cut off
// what the old file had beyond the new contents. The file never passes through empty.
void RewriteInPlace(UniqueFd& target, const std::string& file, std::string_view bytes,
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

    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(st.st_size));
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd.Get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw IoError::FromErrno(file, "cannot read", errno);
        }
        if (n == 0) break;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    if (const int err = fd.Close()) throw IoError::FromErrno(file, "cannot close", err);
    return bytes;
}

void ReplaceFileBytes(const fs::path& name, std::string_view bytes) {
    const fs::path real = ResolveLinks(name);
    const std::string file = real.string();

    // Opened, never truncated, only to be refused where a plain rewrite would be.
    UniqueFd target(::open(real.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!target.Valid()) throw IoError::FromErrno(file, "cannot open for writing", errno);
    struct stat st {};
    if (::fstat(target.Get(), &st) != 0) {
        throw IoError::FromErrno(file, "cannot open for writing", errno);
    }
    if (!S_ISREG(st.st_mode)) throw IoError(file, "cannot open for writing", "not a regular file");

    const fs::path folder = real.has_parent_path() ? real.parent_path() : fs::path(".");
    std::string tempName = ".";
    tempName += real.filename().string();
    tempName += ".XXXXXX";
    std::string pattern = (real.parent_path() / tempName).string();
    const int tempFd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (tempFd < 0) {
        if (errno == EACCES || errno == EPERM) {
            RewriteInPlace(target, file, bytes, st.st_size);
            return;
        }
        throw IoError::FromErrno(
            file, "cannot create a temporary file in " + Quoted(folder.string()), errno);
    }
    // Done with the old file: closed now, its last reference goes with the rename below rather
    // than in a close after it, which would have to free the old blocks synchronously.
    (void)target.Close();
    TempFile temp(pattern, tempFd);
    const std::string tempQuoted = Quoted(temp.Path());
    const int fd = temp.Fd().Get();

    // Owner first: changing it may clear set-id bits that fchmod then restores. Keeping the
    // owner is a courtesy that needs privileges; without them the new file is the user's own.
    (void)::fchown(fd, st.st_uid, st.st_gid);
    if (::fchmod(fd, st.st_mode & 07777) != 0) {
        throw IoError::FromErrno(
            file, "cannot set the permissions of the temporary file " + tempQuoted, errno);
    }
    if (const int err = WriteAll(fd, bytes, 0)) {
        throw IoError::FromErrno(file, "cannot write the temporary file " + tempQuoted, err);
    }
    if (::fsync(fd) != 0) {
        throw IoError::FromErrno(file, "cannot flush the temporary file " + tempQuoted + " to disk",
                                 errno);
    }
    if (const int err = temp.Fd().Close()) {
        throw IoError::FromErrno(file, "cannot close the temporary file " + tempQuoted, err);
    }
    if (::rename(temp.Path().c_str(), real.c_str()) != 0) {
        throw IoError::FromErrno(file, "cannot replace the file with " + tempQuoted, errno);
    }
    temp.Commit();
    FlushFolder(folder, file);
}

}  // namespace platform
