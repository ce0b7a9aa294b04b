#pragma once
// A moment inside the save, in process: a call of one kind that this test program's own code
// makes is met on its way to the system, through the program's import table (a rename, through
// the system library's own). There a test acts as another program would at that moment, or has
// the call fail as the system could.

#include <windows.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

namespace test::win {

// Calls on a hidden file of the save (".mw2prm.cfg.XXXXXX"), the pause between two tries, and
// the replacement's second rename.
enum class Call {
    CreateNew,     // CreateFileW(CREATE_NEW) of a hidden file: the save's new file
    Write,         // WriteFile to a hidden file
    Flush,         // FlushFileBuffers of a hidden file
    Replace,       // ReplaceFileW by a hidden file (its names: the new file, the name it takes, and
                   // the old file's hidden name)
    Pause,         // Sleep, as between two tries of a call that another program refused (no names;
                   // it cannot fail)
    SecondRename,  // the second rename of a file the system makes for the program, as Wine's
                   // ReplaceFileW makes two: between them (its name: the file it renames; it
                   // cannot fail)
};

// Run just before each call of the kind, with the files it names, until it takes one: it returns
// 0 for the call to go on, or the error the call then fails with instead; nothing lets this call
// go on and waits for the next.
using Meeting =
    std::function<std::optional<DWORD>(const std::vector<std::filesystem::path>& names)>;

class AtCall {
  public:
    AtCall(Call call, Meeting meeting);
    AtCall(const AtCall&) = delete;
    AtCall& operator=(const AtCall&) = delete;
    ~AtCall();

    // Whether a call was taken.
    [[nodiscard]] bool Met() const;
};

// The slots of module's import table (this program's, when none) through which it calls
// function, and a slot given another function.
[[nodiscard]] std::vector<ULONG_PTR*> ImportSlots(const wchar_t* module, const char* function);
void WriteSlot(ULONG_PTR* slot, ULONG_PTR value);

}  // namespace test::win
