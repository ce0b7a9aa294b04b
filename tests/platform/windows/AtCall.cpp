/*
 * Redirects one imported system function to a hook for as long as an AtCall lives, so that a
 * callback can run before the call or make it fail. The constructor saves the system's address,
 * writes the hook into each matching import slot and fills armed, the state the hooks share; the
 * destructor undoes this. A hook asks Wanted, checks that the call is of the right sort, and runs
 * the callback through Meet. It then reports the callback's error or passes the call on through
 * the saved pointer.
 */
#include "AtCall.h"

#include <winternl.h>

#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

namespace test::win {
namespace {

namespace fs = std::filesystem;

struct Armed {
    Call call;
    Meeting meeting;
    bool met = false;
    bool inMeeting = false;  // the other program's own calls go straight through
    int renames = 0;         // made so far
};
std::optional<Armed> armed;

// False once a call was taken, so the hooks then just pass calls on. The hooks test it first,
// which spares the look-up of a file's name when nothing waits.
bool Wanted(Call call) {
    return armed && armed->call == call && !armed->met && !armed->inMeeting;
}

// The error the call fails with, or 0.
DWORD Meet(const std::vector<fs::path>& names) {
    // Set around the callback, whose own file calls can run through the same patched slots;
    // without it they could start the callback again from inside itself.
    armed->inMeeting = true;
    const std::optional<DWORD> taken = armed->meeting(names);
    armed->inMeeting = false;
    // An empty answer leaves met false, so a later call can still be met; 0 and an empty answer
    // both return 0 here, and met tells them apart.
    armed->met = taken.has_value();
    return taken.value_or(0);
}

bool Hidden(const fs::path& name) {
    const std::wstring leaf = name.filename().wstring();
    return !leaf.empty() && leaf[0] == L'.';
}

fs::path NameOf(HANDLE handle) {
    std::wstring name(MAX_PATH, L'\0');
    const DWORD length =
        GetFinalPathNameByHandleW(handle, name.data(), static_cast<DWORD>(name.size()), 0);
    // The length is 0 on failure, and the size needed when the buffer is too small, so both give
    // an empty name, which Hidden rejects: with 260 characters, a result of 300 becomes 0.
    name.resize(length < name.size() ? length : 0);
    return name;
}

// The hooks call through these, since a call by name would go through the patched slot back into
// the hook.
decltype(&CreateFileW) realCreateFile = nullptr;
decltype(&WriteFile) realWriteFile = nullptr;
decltype(&FlushFileBuffers) realFlush = nullptr;
decltype(&ReplaceFileW) realReplace = nullptr;
decltype(&Sleep) realSleep = nullptr;
decltype(&NtSetInformationFile) realSetInformation = nullptr;

HANDLE WINAPI CreateFileMet(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                            DWORD disposition, DWORD flags, HANDLE model) {
    if (Wanted(Call::CreateNew) && disposition == CREATE_NEW && Hidden(name)) {
        if (const DWORD error = Meet({name})) {
            // Set after the callback has run, as its own system calls may change the last error.
            SetLastError(error);
            return INVALID_HANDLE_VALUE;
        }
    }
    return realCreateFile(name, access, share, security, disposition, flags, model);
}

BOOL WINAPI WriteFileMet(HANDLE file, LPCVOID bytes, DWORD size, LPDWORD written,
                         LPOVERLAPPED overlapped) {
    if (Wanted(Call::Write) && Hidden(NameOf(file))) {
        if (const DWORD error = Meet({NameOf(file)})) {
            SetLastError(error);
            return FALSE;
        }
    }
    return realWriteFile(file, bytes, size, written, overlapped);
}

BOOL WINAPI FlushMet(HANDLE file) {
    if (Wanted(Call::Flush) && Hidden(NameOf(file))) {
        if (const DWORD error = Meet({NameOf(file)})) {
            SetLastError(error);
            return FALSE;
        }
    }
    return realFlush(file);
}

BOOL WINAPI ReplaceMet(LPCWSTR replaced, LPCWSTR replacement, LPCWSTR backup, DWORD flags,
                       LPVOID exclude, LPVOID reserved) {
    if (Wanted(Call::Replace) && Hidden(replacement)) {
        // Without a backup the third name is an empty path, so the callback gets three names
        // either way.
        if (const DWORD error =
                Meet({replacement, replaced, backup != nullptr ? fs::path(backup) : fs::path()})) {
            SetLastError(error);
            return FALSE;
        }
    }
    return realReplace(replaced, replacement, backup, flags, exclude, reserved);
}

void WINAPI SleepMet(DWORD milliseconds) {
    if (Wanted(Call::Pause)) Meet({});
    realSleep(milliseconds);
}

NTSTATUS NTAPI SetInformationMet(HANDLE file, PIO_STATUS_BLOCK io, PVOID information, ULONG length,
                                 FILE_INFORMATION_CLASS kind) {
    // Counts renames only while one is wanted: the first makes it 1 and passes, the second makes
    // it 2 and is met before it runs.
    if (Wanted(Call::SecondRename) && kind == FileRenameInformation && ++armed->renames == 2) {
        (void)Meet({NameOf(file)});
    }
    return realSetInformation(file, io, information, length, kind);
}

struct Patch {
    const char* function;
    ULONG_PTR hook;
    ULONG_PTR* real;                  // where the hook finds the system's function
    const wchar_t* module = nullptr;  // whose calls are met: this program's, when none
};

Patch PatchOf(Call call) {
    switch (call) {
        case Call::CreateNew:
            return {"CreateFileW", reinterpret_cast<ULONG_PTR>(&CreateFileMet),
                    reinterpret_cast<ULONG_PTR*>(&realCreateFile)};
        case Call::Write:
            return {"WriteFile", reinterpret_cast<ULONG_PTR>(&WriteFileMet),
                    reinterpret_cast<ULONG_PTR*>(&realWriteFile)};
        case Call::Flush:
            return {"FlushFileBuffers", reinterpret_cast<ULONG_PTR>(&FlushMet),
                    reinterpret_cast<ULONG_PTR*>(&realFlush)};
        case Call::Replace:
            return {"ReplaceFileW", reinterpret_cast<ULONG_PTR>(&ReplaceMet),
                    reinterpret_cast<ULONG_PTR*>(&realReplace)};
        case Call::Pause:
            return {"Sleep", reinterpret_cast<ULONG_PTR>(&SleepMet),
                    reinterpret_cast<ULONG_PTR*>(&realSleep)};
        case Call::SecondRename:
            return {"NtSetInformationFile", reinterpret_cast<ULONG_PTR>(&SetInformationMet),
                    reinterpret_cast<ULONG_PTR*>(&realSetInformation), L"kernelbase.dll"};
    }
    throw std::logic_error("no such call");
}

}  // namespace

std::vector<ULONG_PTR*> ImportSlots(const wchar_t* module, const char* function) {
    auto* const base = reinterpret_cast<BYTE*>(GetModuleHandleW(module));
    if (base == nullptr) return {};
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& imports =
        nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    std::vector<ULONG_PTR*> slots;
    for (auto* library =
             reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
         library->Name != 0; ++library) {
        // The loader overwrites FirstThunk's entries with addresses, so the names come from
        // OriginalFirstThunk where there is one; the two lists run in step.
        const auto* names = reinterpret_cast<const IMAGE_THUNK_DATA*>(
            base +
            (library->OriginalFirstThunk != 0 ? library->OriginalFirstThunk : library->FirstThunk));
        auto* slot = reinterpret_cast<IMAGE_THUNK_DATA*>(base + library->FirstThunk);
        for (; names->u1.AddressOfData != 0; ++names, ++slot) {
            // An import by ordinal carries no name to compare.
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
            const auto* byName =
                reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            if (std::strcmp(reinterpret_cast<const char*>(byName->Name), function) == 0) {
                slots.push_back(reinterpret_cast<ULONG_PTR*>(&slot->u1.Function));
            }
        }
    }
    return slots;
}

void WriteSlot(ULONG_PTR* slot, ULONG_PTR value) {
    DWORD old = 0;
    // The import table may be read-only once loaded; a refusal throws before the slot is touched.
    if (!VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &old)) {
        throw std::runtime_error("cannot change the import table");
    }
    *slot = value;
    VirtualProtect(slot, sizeof *slot, old, &old);
}

AtCall::AtCall(Call call, Meeting meeting) {
    if (armed) throw std::logic_error("one call at a time");
    const Patch patch = PatchOf(call);
    const std::vector<ULONG_PTR*> slots = ImportSlots(patch.module, patch.function);
    if (slots.empty()) throw std::runtime_error(std::string("no import of ") + patch.function);
    *patch.real = *slots.front();
    // The system's address is saved first, as a hook may be called once its slot is written; until
    // armed is filled, Wanted is false and the hooks pass calls on.
    for (ULONG_PTR* slot : slots) WriteSlot(slot, patch.hook);
    armed.emplace(Armed{call, std::move(meeting)});
}

AtCall::~AtCall() {
    // Read before armed is emptied: its call says which slots to restore.
    const Patch patch = PatchOf(armed->call);
    for (ULONG_PTR* slot : ImportSlots(patch.module, patch.function)) WriteSlot(slot, *patch.real);
    armed.reset();
}

bool AtCall::Met() const {
    return armed->met;
}

}  // namespace test::win
