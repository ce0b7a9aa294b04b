#include "Win32Application.h"

#include <windows.h>

#include <string_view>

#include "Text.h"
#include "platform/Application.h"
#include "platform/ErrorReport.h"

namespace platform::win32 {
namespace {

static_assert(PlainBox == MB_OK && StopIcon == MB_ICONSTOP,
              "the platform's box flags are Windows' own");

void ShowWin32Box(std::string_view text, std::string_view caption, unsigned flags) {
    // No owner, so that the box also works before the window exists; task-modal, so that
    // every window of this thread is disabled while it is up.
    MessageBoxW(nullptr, Wide(text).c_str(), Wide(caption).c_str(), flags | MB_OK | MB_TASKMODAL);
}

}  // namespace

void UseWin32MessageBoxes() {
    SetMessageBoxHandler(ShowWin32Box);
}

std::string ProgramFile() {
    std::wstring name(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
        if (length < name.size()) {
            name.resize(length);
            return Utf8(name);
        }
        name.resize(name.size() * 2);
    }
}

}  // namespace platform::win32
