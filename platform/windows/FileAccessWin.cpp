// The file layer on Windows. Every system call of the load and the save lives here. Names are
// wide strings throughout; texts for the user are UTF-8.

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cwchar>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "AsciiCase.h"
#include "FileAccess.h"
#include "FileAccessShared.h"
#include "IoError.h"
#include "SaveSteps.h"
#include "windows/Text.h"

namespace tkx::platform {
namespace fs = std::filesystem;
namespace {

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
    UniqueHandle(UniqueHandle&& other) noexcept
        : handle_(std::exchange(other.handle_, INVALID_HANDLE_VALUE)) {}
    UniqueHandle& operator=(UniqueHandle&& other) noexcept {
        if (this != &other) {
            if (Valid()) CloseHandle(handle_);
            handle_ = std::exchange(other.handle_, INVALID_HANDLE_VALUE);
        }
        return *this;
    }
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

// One save at a time in a folder, and no sweep while one runs: what the replacement moves aside
// is held by no handle of the save's, and a sweep could take it for a dead copy. A named mutex
// of the session, after the real folder's path; the system lets go of it when its process ends,
// however it ends.
class FolderMutex final : public FolderTurn {
  public:
    explicit FolderMutex(HANDLE mutex) : mutex_(mutex) {}
    ~FolderMutex() override { ReleaseMutex(mutex_.Get()); }

  private:
    UniqueHandle mutex_;
};

// The same name for the folder however it is reached: its real path.
std::wstring TurnName(const fs::path& folder) {
    std::error_code ec;
    fs::path real = fs::canonical(folder, ec);
    if (ec) real = fs::absolute(folder, ec);
    std::uint64_t hash = 14695981039346656037ull;  // FNV-1a, over the folder in one letter case
    for (const wchar_t c : real.wstring()) {
        hash = (hash ^ static_cast<std::uint64_t>(AsciiLower(c))) * 1099511628211ull;
    }
    wchar_t hex[17];
    swprintf(hex, 17, L"%016llx", static_cast<unsigned long long>(hash));
    return L"Local\\TKX-folder-" + std::wstring(hex);
}

// The folder's turn, waited for up to wait milliseconds; none when another has it, or the
// system gave no mutex.
std::unique_ptr<FolderTurn> TakeTurn(const fs::path& folder, DWORD wait, bool& noMutex) {
    const HANDLE mutex = CreateMutexW(nullptr, FALSE, TurnName(folder).c_str());
    noMutex = mutex == nullptr;
    if (noMutex) return nullptr;
    const DWORD got = WaitForSingleObject(mutex, wait);
    if (got == WAIT_OBJECT_0 || got == WAIT_ABANDONED) return std::make_unique<FolderMutex>(mutex);
    CloseHandle(mutex);
    return nullptr;
}

// A lasting denial is no hold: it is reported at once.
bool Busy(DWORD error) {
    return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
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

constexpr DWORD ShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

Reason Why(DWORD code) {
    return {SystemMessage(code), static_cast<int>(code)};
}

bool Gone(DWORD error) {
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

// A hidden file of the save beside the real one, removed unless it is committed.
class TempFile {
  public:
    TempFile(fs::path path, HANDLE handle) : path_(std::move(path)), handle_(handle) {}
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    ~TempFile() {
        if (!committed_) (void)Remove();
    }

    [[nodiscard]] const fs::path& Path() const noexcept { return path_; }
    [[nodiscard]] HANDLE Handle() const noexcept { return handle_.Get(); }
    [[nodiscard]] DWORD Close() noexcept { return handle_.Valid() ? handle_.Close() : 0; }
    void Commit() noexcept { committed_ = true; }

    // Returns 0 or the error of setting the system's mark.
    [[nodiscard]] DWORD MarkForDeletion(bool marked) const noexcept {
        FILE_DISPOSITION_INFO disposition{};
        disposition.DeleteFile = marked ? TRUE : FALSE;
        return SetFileInformationByHandle(handle_.Get(), FileDispositionInfo, &disposition,
                                          sizeof disposition)
                   ? 0
                   : GetLastError();
    }

    // Returns 0 or the error of the removal; the file is given up either way.
    [[nodiscard]] DWORD Remove() noexcept {
        committed_ = true;
        (void)Close();
        if (DeleteFileW(path_.c_str())) return 0;
        const DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND ? 0 : error;
    }

  private:
    fs::path path_;
    UniqueHandle handle_;
    bool committed_ = false;
};

class WindowsSave final : public SaveSteps {
  public:
    explicit WindowsSave(const fs::path& name);

    [[nodiscard]] const std::string& File() const override { return file_; }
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
    [[nodiscard]] fs::path HiddenName(CopyRole role) const;
    [[nodiscard]] std::string Folder() const;
    void ReserveBackup();
    void Unreplaced(DWORD error);

    std::unique_ptr<FolderTurn> turn_;  // first taken, last let go
    fs::path name_;
    std::string file_;  // as messages name it: as given
    DWORD attributes_ = 0;
    bool held_ = false;  // by another program, when the save began
    UniqueHandle target_;
    BY_HANDLE_FILE_INFORMATION loaded_{};
    fs::path real_;  // the real file, links followed; empty on the way in place
    std::optional<TempFile> fresh_;
    std::optional<TempFile> backup_;  // the old file, moved aside by the replacement
    std::string id_;  // of the save's hidden files, the new one and the old one moved aside
    bool replaced_ = false;
};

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
    // Shared as the save shares it: the game may hold its file open for writing while it runs,
    // and a read that kept writers out would refuse a file that the save can write.
    UniqueHandle handle(Open(name, GENERIC_READ, ShareAll));
    if (!handle.Valid()) throw Failure(file, "cannot open for reading", GetLastError());
    if (GetFileType(handle.Get()) != FILE_TYPE_DISK) {
        throw IoError(file, "cannot open for reading", "not a regular file");
    }
    std::string bytes = ReadAll(handle.Get(), file);
    if (const DWORD error = handle.Close()) throw Failure(file, "cannot close", error);
    return bytes;
}

std::unique_ptr<SaveSteps> OpenForSave(const fs::path& name) {
    return std::make_unique<WindowsSave>(name);
}

// A sweep takes the folder's turn, or waits for a later load; where the system gives no mutex
// it sweeps all the same, a running save's new file being held open until its replacement.
std::unique_ptr<FolderTurn> TakeFolderTurn(const fs::path& folder, bool wait) {
    bool noMutex = false;
    std::unique_ptr<FolderTurn> turn = TakeTurn(folder, wait ? 10000 : 0, noMutex);
    if (!turn && noMutex) return std::make_unique<FolderTurn>();
    return turn;
}

// Held open by a running save, which shares it with no deleter: an open that shares nothing is
// refused then. A link is looked at, not followed.
CopyProbe ProbeCopy(const fs::path& copy) {
    UniqueHandle probe(CreateFileW(copy.c_str(), DELETE, 0, nullptr, OPEN_EXISTING,
                                   FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS,
                                   nullptr));
    if (probe.Valid()) return {CopyState::Dead, {}};
    const DWORD error = GetLastError();
    if (Gone(error)) return {CopyState::Gone, {}};
    if (error == ERROR_SHARING_VIOLATION) return {CopyState::Live, {}};
    return {CopyState::Dead, SystemMessage(error)};
}

std::optional<std::string> RemoveCopy(const fs::path& copy) {
    if (DeleteFileW(copy.c_str()) || Gone(GetLastError())) return std::nullopt;
    return SystemMessage(GetLastError());
}

bool IsNotFound(int code) noexcept {
    return Gone(static_cast<DWORD>(code));
}

// ReplaceFileW moves the old file aside, then the new one into its place: two renames.
bool ReplacementLeavesNameEmpty() noexcept {
    return true;
}

std::optional<std::string> RenameWithoutReplacing(const fs::path& from, const fs::path& to) {
    if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH)) return std::nullopt;
    return SystemMessage(GetLastError());
}

namespace {

// True where the folder keeps names apart by case (Wine's view of a Linux folder, a folder set
// case-sensitive) and holds the file's name under another spelling too.
bool OtherSpellings(const fs::path& real) {
    // A pattern, so that the folder is listed: Wine answers an exact name with that entry alone.
    std::wstring pattern = real.wstring();
    pattern.back() = L'?';
    WIN32_FIND_DATAW data{};
    const HANDLE first = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data,
                                          FindExSearchNameMatch, nullptr, 0);
    if (first == INVALID_HANDLE_VALUE) return false;
    const std::unique_ptr<void, decltype(&FindClose)> find(first, &FindClose);
    const std::wstring base = real.filename().wstring();
    do {
        const std::wstring_view spelling = data.cFileName;
        if (spelling != base && SameIgnoringAsciiCase(spelling, std::wstring_view(base))) {
            return true;
        }
    } while (FindNextFileW(find.get(), &data));
    return false;
}

// Whether another program holds the file open: an open that shares nothing is refused then.
bool HeldOpen(const fs::path& name) {
    UniqueHandle probe(CreateFileW(name.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr));
    return !probe.Valid() && GetLastError() == ERROR_SHARING_VIOLATION;
}

WindowsSave::WindowsSave(const fs::path& name) : name_(name), file_(Utf8(name.wstring())) {
    // Before the file is opened: a save that ran meanwhile has replaced it by then. A save held
    // for longer than that (stopped in a debugger) is not waited for.
    bool noMutex = false;
    std::error_code ec;
    const fs::path real = fs::canonical(name, ec);
    // Empty, with no error, where the file went between canonical's first look and its last (a
    // running save's two renames): the folder's turn would go by the name of no folder.
    turn_ = TakeTurn(ec || real.empty() ? fs::absolute(name, ec).parent_path() : real.parent_path(),
                     10000, noMutex);
    const DWORD attributes = GetFileAttributesW(name.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) throw says::CannotOpen(file_, Why(GetLastError()));
    // Refused as opening it for writing would be, though a replace could get past it.
    if (attributes & FILE_ATTRIBUTE_READONLY) {
        throw says::CannotOpen(file_, Why(ERROR_ACCESS_DENIED));
    }
    attributes_ = attributes;
    held_ = HeldOpen(name);
    target_ = UniqueHandle(Open(name, GENERIC_READ | GENERIC_WRITE, ShareAll));
    if (!target_.Valid()) throw says::CannotOpen(file_, Why(GetLastError()));
    if (GetFileType(target_.Get()) != FILE_TYPE_DISK) throw says::NotARegularFile(file_);
    if (!GetFileInformationByHandle(target_.Get(), &loaded_)) {
        throw says::CannotOpen(file_, Why(GetLastError()));
    }
}

std::uint64_t WindowsSave::Names() const {
    return loaded_.nNumberOfLinks;
}

bool WindowsSave::HeldByAnother() const {
    return held_;
}

RealFolder WindowsSave::FindRealFolder() {
    real_ = FinalPath(target_.Get(), fs::absolute(name_));
    if (OtherSpellings(real_)) {
        real_.clear();
        return RealFolder::OtherSpelling;
    }
    return RealFolder::Usable;
}

fs::path WindowsSave::HiddenName(CopyRole role) const {
    return real_.parent_path() / CopyName(std::wstring_view(real_.filename().wstring()), role, id_);
}

std::string WindowsSave::Folder() const {
    return Quoted(real_.parent_path());
}

// Marked for deletion from the start: the system removes it when the program ends, however it
// ends, until KeepNewFile takes the mark back.
Step WindowsSave::CreateNewFile() {
    // The old file's plain attributes (hidden, archive, ...), as a rewrite would keep them.
    const DWORD keep = attributes_ & (FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN |
                                      FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);
    DWORD error = 0;
    for (int tries = 0; tries < 100; ++tries) {
        id_ = CopyId();
        fs::path path = HiddenName(CopyRole::New);
        HANDLE handle =
            CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, FILE_SHARE_READ,
                        nullptr, CREATE_NEW, keep != 0 ? keep : FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle != INVALID_HANDLE_VALUE) {
            fresh_.emplace(std::move(path), handle);
            break;
        }
        error = GetLastError();
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) break;
    }
    if (!fresh_) {
        if (error == ERROR_ACCESS_DENIED) return Step::Refused;
        throw says::CannotCreate(file_, Folder(), Why(error));
    }
    // Where the mark is refused, a kill leaves the copy to the next load's sweep.
    (void)fresh_->MarkForDeletion(true);
    return Step::Done;
}

// The replacement gives the new file the old one's permissions, creation time, named streams
// and short name (ReplaceFileW); its plain attributes came with its creation.
Step WindowsSave::WriteNewFile(std::string_view bytes) {
    if (const DWORD error = WriteAll(fresh_->Handle(), bytes)) {
        throw says::CannotWriteNew(file_, Folder(), Why(error));
    }
    return Step::Done;
}

void WindowsSave::FlushNewFile() {
    if (!FlushFileBuffers(fresh_->Handle())) {
        throw says::CannotFlushNew(file_, Folder(), Why(GetLastError()));
    }
}

// The mark is taken back just before the look. The handle stays open until the replacement,
// which opens the new file for itself: until then a load sees a running save's file.
Step WindowsSave::KeepNewFile() {
    if (const DWORD error = fresh_->MarkForDeletion(false)) {
        throw says::CannotName(file_, Folder(), Why(error));
    }
    return Step::Done;
}

// The file's identity on its volume, as a fresh open of that name finds it now.
std::optional<BY_HANDLE_FILE_INFORMATION> Identity(const fs::path& name, DWORD flags,
                                                   DWORD& error) {
    UniqueHandle handle(CreateFileW(name.c_str(), FILE_READ_ATTRIBUTES, ShareAll, nullptr,
                                    OPEN_EXISTING, flags, nullptr));
    BY_HANDLE_FILE_INFORMATION info{};
    if (!handle.Valid() || !GetFileInformationByHandle(handle.Get(), &info)) {
        error = GetLastError();
        return std::nullopt;
    }
    return info;
}

FileId IdOf(const BY_HANDLE_FILE_INFORMATION& info) {
    return {info.dwVolumeSerialNumber,
            (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

Seen SeenAt(const fs::path& name, DWORD flags) {
    DWORD error = 0;
    const auto info = Identity(name, flags, error);
    if (info) return {IdOf(*info), false, {}};
    return {std::nullopt, Gone(error), Why(error)};
}

FileId WindowsSave::Opened() const {
    return IdOf(loaded_);
}

// Removed by another program while the save holds it, the file keeps its name until the save
// lets go, and a fresh open of it is denied: the name leads nowhere then.
Seen WindowsSave::NamedFile() {
    FILE_STANDARD_INFO standard{};
    if (target_.Valid() &&
        GetFileInformationByHandleEx(target_.Get(), FileStandardInfo, &standard, sizeof standard) &&
        standard.DeletePending) {
        return {std::nullopt, true, {}};
    }
    return SeenAt(name_, FILE_ATTRIBUTE_NORMAL);
}

Seen WindowsSave::RealEntry() {
    return SeenAt(real_, FILE_FLAG_OPEN_REPARSE_POINT);
}

std::string WindowsSave::ReadOpened() {
    return ReadAll(target_.Get(), file_);
}

// The old file goes under a hidden name of its own while the new one takes its name: two
// renames, between which the name is empty. Refused, with the new file removed, where another
// program holds the file so that it cannot be moved (the game, an editor): the file itself can
// still be written.
Replacement WindowsSave::Replace() {
    ReserveBackup();
    // Nothing of ours may hold either file while the system moves them. Another program that
    // holds the file now would go on writing the old one once it is moved: the file itself is
    // written instead.
    (void)target_.Close();
    if (const DWORD error = fresh_->Close()) throw says::CannotName(file_, Folder(), Why(error));
    if (HeldOpen(real_)) {
        backup_.reset();
        return Replacement::Refused;
    }
    if (!ReplaceFileW(real_.c_str(), fresh_->Path().c_str(), backup_->Path().c_str(),
                      REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr)) {
        Unreplaced(GetLastError());
        backup_.reset();
        return Replacement::Refused;
    }
    // The backup name holds the displaced file now: never removed but by RemoveDisplaced.
    fresh_->Commit();
    backup_->Commit();
    replaced_ = true;
    return Replacement::DisplacedKept;
}

Seen WindowsSave::DisplacedFile() {
    return SeenAt(backup_->Path(), FILE_FLAG_OPEN_REPARSE_POINT);
}

// By its hidden name: the save let go of the file for the replacement. Read whole a second
// time: nothing of ours may hold the file through ReplaceFileW to keep writers out, and no call
// tells that no program wrote it since the look (its times lag behind a write through a mapping,
// and may be set back; a drive's journal is NTFS's alone).
std::string WindowsSave::ReadDisplaced() {
    return ReadFileBytes(backup_->Path());
}

std::string WindowsSave::DisplacedName() const {
    return Quoted(backup_->Path());
}

// Moved back over the new file, which goes with it.
std::optional<Reason> WindowsSave::PutBack() {
    if (!MoveFileExW(backup_->Path().c_str(), real_.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return Why(GetLastError());
    }
    replaced_ = false;
    return std::nullopt;
}

std::optional<Reason> WindowsSave::RemoveDisplaced() {
    if (const DWORD error = backup_->Remove()) return Why(error);
    return std::nullopt;
}

// A name for the old file while it is moved aside, taken so that nothing else has it.
void WindowsSave::ReserveBackup() {
    // The new file's id: the two hidden files of this one save are known together.
    fs::path path = HiddenName(CopyRole::Old);
    const HANDLE handle = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        throw says::CannotCreate(file_, Folder(), Why(GetLastError()));
    }
    backup_.emplace(std::move(path), handle);
    (void)backup_->Close();
}

void WindowsSave::TakeBack(const std::string& what) {
    const std::string left = Quoted(fresh_->Path());
    if (const DWORD gone = fresh_->Remove()) throw says::LeftBehind(file_, what, left, Why(gone));
}

// What a failed replacement left, undone: the old file back under its name where the system
// had moved it aside, and the new file removed. Returns where the failure is a refusal.
void WindowsSave::Unreplaced(DWORD error) {
    if (error == ERROR_UNABLE_TO_MOVE_REPLACEMENT_2) {
        backup_->Commit();
        if (!MoveFileExW(backup_->Path().c_str(), real_.c_str(), MOVEFILE_WRITE_THROUGH)) {
            const DWORD failed = GetLastError();
            (void)fresh_->Remove();
            throw says::MovedAsideNotBack(file_, Quoted(backup_->Path()), Why(failed));
        }
    }
    TakeBack("cannot replace the file (" + SystemMessage(error) + "), ");
    if (Gone(error) && !FileExists(real_)) throw says::Removed(file_);
    if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION ||
        error == ERROR_ACCESS_DENIED || error == ERROR_UNABLE_TO_REMOVE_REPLACED) {
        return;
    }
    throw says::CannotReplace(file_, Why(error));
}

// The same file again, where the replacement let it go: the rewrite goes through it.
void WindowsSave::OpenForRewrite() {
    fresh_.reset();
    real_.clear();
    if (target_.Valid()) return;
    target_ = UniqueHandle(Open(name_, GENERIC_READ | GENERIC_WRITE, ShareAll));
    if (!target_.Valid()) {
        if (Gone(GetLastError())) throw says::Removed(file_);
        throw says::CannotOpen(file_, Why(GetLastError()));
    }
    BY_HANDLE_FILE_INFORMATION now{};
    if (!GetFileInformationByHandle(target_.Get(), &now) || IdOf(now) != Opened()) {
        throw says::Replaced(file_);
    }
}

// part written at its offset, then the file cut where it is longer than size.
void WindowsSave::Rewrite(std::string_view part, std::uint64_t at, std::uint64_t size) {
    LARGE_INTEGER offset{};
    offset.QuadPart = static_cast<LONGLONG>(at);
    if (!SetFilePointerEx(target_.Get(), offset, nullptr, FILE_BEGIN)) {
        throw says::CannotWriteAtAll(file_, Why(GetLastError()));
    }
    if (const DWORD error = WriteAll(target_.Get(), part)) {
        throw says::CannotWriteInPlace(file_, Why(error));
    }
    LARGE_INTEGER now{};
    if (GetFileSizeEx(target_.Get(), &now) && static_cast<std::uint64_t>(now.QuadPart) > size) {
        offset.QuadPart = static_cast<LONGLONG>(size);
        if (!SetFilePointerEx(target_.Get(), offset, nullptr, FILE_BEGIN) ||
            !SetEndOfFile(target_.Get())) {
            throw says::CannotCut(file_, Why(GetLastError()));
        }
    }
    if (!FlushFileBuffers(target_.Get())) {
        throw says::CannotFlushInPlace(file_, Why(GetLastError()));
    }
}

void WindowsSave::Finish() {
    if (!replaced_ && target_.Valid()) {
        if (const DWORD error = target_.Close()) Warn(says::CannotCloseInPlace(file_, Why(error)));
    }
}

}  // namespace
}  // namespace tkx::platform
