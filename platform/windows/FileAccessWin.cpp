// The file layer on Windows. Every system call of the load and the save lives here. Names are
// wide strings throughout; texts for the user are UTF-8.

#include <windows.h>

#include <algorithm>
#include <string>
#include <utility>

#include "FileAccess.h"
#include "FileLayer.h"
#include "IoError.h"
#include "windows/Text.h"

namespace platform {
namespace fs = std::filesystem;
namespace {

using win32::SystemMessage;
using win32::Utf8;
using win32::Wide;

// Virus scanners and backup tools hold a file for a moment; a little patience outlasts them.
constexpr int BusyRetries = 20;
constexpr DWORD BusyPauseMs = 50;

// As the user would write it: without the \\?\ prefix of a final path.
std::string Quoted(const fs::path& path) {
    std::wstring text = path.wstring();
    if (text.rfind(L"\\\\?\\", 0) == 0) text.erase(0, 4);
    return '"' + Utf8(text) + '"';
}

IoError Failure(const std::string& file, std::string step, DWORD code) {
    return IoError(file, std::move(step), SystemMessage(code), static_cast<int>(code));
}

class UniqueHandle {
  public:
    explicit UniqueHandle(HANDLE handle = INVALID_HANDLE_VALUE) : handle_(handle) {}
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;
    ~UniqueHandle() {
        if (Valid()) CloseHandle(handle_);
    }

    [[nodiscard]] HANDLE Get() const noexcept { return handle_; }
    [[nodiscard]] bool Valid() const noexcept { return handle_ != INVALID_HANDLE_VALUE; }

    // Returns 0 or the error of CloseHandle; the handle is gone either way.
    [[nodiscard]] DWORD Close() noexcept {
        const HANDLE handle = std::exchange(handle_, INVALID_HANDLE_VALUE);
        return CloseHandle(handle) ? 0 : GetLastError();
    }

  private:
    HANDLE handle_;
};

bool Busy(DWORD error) {
    return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION ||
           error == ERROR_ACCESS_DENIED;
}

// Runs attempt until it succeeds, fails for a reason other than another program holding the
// file, or has been retried for about a second. The last error stays in GetLastError.
template <typename Attempt>
auto Retrying(Attempt attempt) {
    for (int tries = 0;; ++tries) {
        auto result = attempt();
        const DWORD error = GetLastError();
        if (result || tries == BusyRetries || !Busy(error)) {
            SetLastError(error);
            return result;
        }
        Sleep(BusyPauseMs);
    }
}

HANDLE Open(const fs::path& name, DWORD access, DWORD share) {
    const HANDLE handle = Retrying([&] {
        const HANDLE h = CreateFileW(name.c_str(), access, share, nullptr, OPEN_EXISTING,
                                     FILE_ATTRIBUTE_NORMAL, nullptr);
        return h == INVALID_HANDLE_VALUE ? nullptr : h;
    });
    return handle == nullptr ? INVALID_HANDLE_VALUE : handle;
}

DWORD WriteAll(HANDLE handle, std::string_view bytes) {
    while (!bytes.empty()) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 20));
        DWORD written = 0;
        if (!WriteFile(handle, bytes.data(), chunk, &written, nullptr)) return GetLastError();
        if (written == 0) return ERROR_WRITE_FAULT;
        bytes.remove_prefix(written);
    }
    return 0;
}

// The real file behind the handle, links followed.
fs::path FinalPath(HANDLE handle, const fs::path& fallback) {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            GetFinalPathNameByHandleW(handle, buffer.data(), static_cast<DWORD>(buffer.size()),
                                      FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (length == 0) return fallback;
        if (length < buffer.size()) {
            buffer.resize(length);
            return buffer;
        }
        buffer.resize(length + 1);
    }
}

// A temporary file that is deleted unless it has been moved into place.
class TempFile {
  public:
    TempFile(fs::path path, HANDLE handle) : path_(std::move(path)), handle_(handle) {}
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    ~TempFile() {
        if (handle_.Valid()) (void)handle_.Close();
        if (!committed_) DeleteFileW(path_.c_str());
    }

    [[nodiscard]] const fs::path& Path() const noexcept { return path_; }
    [[nodiscard]] UniqueHandle& Handle() noexcept { return handle_; }
    void Commit() noexcept { committed_ = true; }

  private:
    fs::path path_;
    UniqueHandle handle_;
    bool committed_ = false;
};

std::string RewriteInPlace(UniqueHandle& target, const std::string& file, std::string_view bytes) {
    LARGE_INTEGER start{};
    if (!SetFilePointerEx(target.Get(), start, nullptr, FILE_BEGIN)) {
        throw Failure(file, "cannot write in place", GetLastError());
    }
    if (const DWORD error = WriteAll(target.Get(), bytes)) {
        throw Failure(file, "cannot write in place", error);
    }
    if (!SetEndOfFile(target.Get())) throw Failure(file, "cannot set the length", GetLastError());
    if (!FlushFileBuffers(target.Get()))
        throw Failure(file, "cannot flush to disk", GetLastError());
    if (const DWORD error = target.Close()) throw Failure(file, "cannot close", error);
    return {};
}

// The contents of an open file from its start, at most MaxFileBytes, whatever its size said.
std::string ReadAll(HANDLE handle, const std::string& file) {
    std::string bytes;
    LARGE_INTEGER size{};
    if (GetFileSizeEx(handle, &size)) {
        if (static_cast<std::uintmax_t>(size.QuadPart) > MaxFileBytes) {
            throw TooLarge(file, static_cast<std::uintmax_t>(size.QuadPart));
        }
        bytes.reserve(static_cast<std::size_t>(size.QuadPart));
    }
    LARGE_INTEGER start{};
    if (!SetFilePointerEx(handle, start, nullptr, FILE_BEGIN)) {
        throw Failure(file, "cannot read", GetLastError());
    }
    char buffer[4096];
    for (;;) {
        DWORD read = 0;
        if (!ReadFile(handle, buffer, sizeof buffer, &read, nullptr)) {
            throw Failure(file, "cannot read", GetLastError());
        }
        if (read == 0) break;
        bytes.append(buffer, read);
        if (bytes.size() > MaxFileBytes) throw TooLarge(file, bytes.size());
    }
    return bytes;
}

}  // namespace

bool FileExists(const fs::path& name) noexcept {
    const DWORD attributes = GetFileAttributesW(name.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = GetLastError();
        return error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND &&
               error != ERROR_INVALID_NAME;
    }
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

std::string ReadFileBytes(const fs::path& name) {
    const std::string file = Utf8(name.wstring());
    UniqueHandle handle(Open(name, GENERIC_READ, FILE_SHARE_READ));
    if (!handle.Valid()) throw Failure(file, "cannot open for reading", GetLastError());
    if (GetFileType(handle.Get()) != FILE_TYPE_DISK) {
        throw IoError(file, "cannot open for reading", "not a regular file");
    }
    std::string bytes = ReadAll(handle.Get(), file);
    if (const DWORD error = handle.Close()) throw Failure(file, "cannot close", error);
    return bytes;
}

std::string ReplaceFileBytes(const fs::path& name, std::string_view bytes,
                             const ContentsCheck& check) {
    const std::string given = Utf8(name.wstring());
    const DWORD attributes = GetFileAttributesW(name.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        throw Failure(given, "cannot open for writing", GetLastError());
    }
    // Refused as opening it for writing would be, though a replace could get past it.
    if (attributes & FILE_ATTRIBUTE_READONLY) {
        throw Failure(given, "cannot open for writing", ERROR_ACCESS_DENIED);
    }
    UniqueHandle target(Open(name, GENERIC_READ | GENERIC_WRITE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE));
    if (!target.Valid()) throw Failure(given, "cannot open for writing", GetLastError());
    if (GetFileType(target.Get()) != FILE_TYPE_DISK) {
        throw IoError(given, "cannot open for writing", "not a regular file");
    }
    if (check) check(ReadAll(target.Get(), given));
    // A new file would split a file of several names: the others would keep the old record.
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileInformationByHandle(target.Get(), &info) && info.nNumberOfLinks > 1) {
        return RewriteInPlace(target, given, bytes);
    }
    const fs::path real = FinalPath(target.Get(), name);
    const fs::path folder = real.has_parent_path() ? real.parent_path() : fs::path(L".");

    fs::path tempPath;
    HANDLE tempHandle = INVALID_HANDLE_VALUE;
    DWORD error = 0;
    for (int tries = 0; tries < 100 && tempHandle == INVALID_HANDLE_VALUE; ++tries) {
        const std::wstring tempName =
            L"." + real.filename().wstring() + L"." + Wide(RandomSuffix());
        tempPath = real.parent_path() / tempName;
        // The old file's plain attributes (hidden, archive, ...), as a rewrite would keep them.
        const DWORD keep =
            attributes & (FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                          FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);
        tempHandle = CreateFileW(tempPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                 keep != 0 ? keep : FILE_ATTRIBUTE_NORMAL, nullptr);
        error = GetLastError();
        if (tempHandle == INVALID_HANDLE_VALUE && error != ERROR_FILE_EXISTS) break;
    }
    // Messages name the file as the user gave it; the steps name the folder and temporary file.
    const std::string& file = given;
    if (tempHandle == INVALID_HANDLE_VALUE) {
        if (error == ERROR_ACCESS_DENIED) return RewriteInPlace(target, file, bytes);
        throw Failure(file, "cannot create a new file in " + Quoted(folder), error);
    }
    // Done with the old file; an open handle would stand in the way of replacing it.
    (void)target.Close();
    TempFile temp(tempPath, tempHandle);
    // The new file is deleted on any failure, so no message names it.
    const std::string where = Quoted(folder);
    if (const DWORD err = WriteAll(temp.Handle().Get(), bytes)) {
        throw Failure(file, "cannot write the new file in " + where, err);
    }
    if (!FlushFileBuffers(temp.Handle().Get())) {
        throw Failure(file, "cannot flush the new file in " + where + " to disk", GetLastError());
    }
    if (const DWORD err = temp.Handle().Close()) {
        throw Failure(file, "cannot close the new file in " + where, err);
    }
    const BOOL moved = Retrying([&] {
        return MoveFileExW(temp.Path().c_str(), real.c_str(),
                           MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    });
    if (!moved) throw Failure(file, "cannot replace the file", GetLastError());
    temp.Commit();
    return {};
}

}  // namespace platform
