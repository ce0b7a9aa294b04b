// On Windows the flush is FlushFileBuffers of the save's hidden new file, met through AtCall.

#include <windows.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "AtCall.h"
#include "AtTheFlush.h"
#include "Support.h"

namespace test {

struct AtTheFlush::Meeting {
    // The callback gives an answer each time, so the first flush of a hidden file is taken: 0 lets
    // it go on, any other number becomes its error.
    explicit Meeting(std::function<int()> act)
        : at(win::Call::Flush,
             [act = std::move(act)](const std::vector<std::filesystem::path>&)
                 -> std::optional<DWORD> { return static_cast<DWORD>(act()); }) {}
    win::AtCall at;
};

AtTheFlush::AtTheFlush(std::function<int()> act)
    : meeting_(std::make_unique<Meeting>(std::move(act))) {}

// Defined here, where Meeting is complete, as unique_ptr needs the full type to delete it.
AtTheFlush::~AtTheFlush() = default;

bool AtTheFlush::Met() const {
    return meeting_->at.Met();
}

int DriveFailure() {
    return ERROR_IO_DEVICE;
}

int EditorSaves(const std::filesystem::path& name, const std::string& bytes) {
    // In the same folder as name, since ReplaceFileW needs both files on one volume.
    const std::filesystem::path temp = name.parent_path() / "editor.tmp";
    WriteBytes(temp, bytes);
    return ReplaceFileW(name.c_str(), temp.c_str(), (name.parent_path() / "editor.bak").c_str(), 0,
                        nullptr, nullptr)
               ? 0
               : static_cast<int>(GetLastError());
}

}  // namespace test
