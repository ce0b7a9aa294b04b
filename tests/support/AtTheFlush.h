#pragma once
// The save met in process as it flushes its new file to disk, before its last look at the file:
// there a test acts as another program would at that moment (an editor's save), or has the flush
// fail as a failing drive would. The same on every system, for the tests both builds run.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace test {

class AtTheFlush {
  public:
    // act runs at the first flush of a new file from now on, and returns 0 for the flush to go
    // on, or the system's code it then fails with (DriveFailure()).
    explicit AtTheFlush(std::function<int()> act);
    AtTheFlush(const AtTheFlush&) = delete;
    AtTheFlush& operator=(const AtTheFlush&) = delete;
    ~AtTheFlush();

    // Whether act ran.
    [[nodiscard]] bool Met() const;

  private:
    struct Meeting;
    std::unique_ptr<Meeting> meeting_;
};

// The code of a failing drive's flush: EIO, ERROR_IO_DEVICE.
[[nodiscard]] int DriveFailure();

// An editor's save of bytes over name, as that system's editors make it while another program
// holds the file open (on Windows, where the save's handle keeps a rename out: ReplaceFileW,
// the old file kept as "editor.bak" beside it). Returns the system's code of a failure, or 0.
[[nodiscard]] int EditorSaves(const std::filesystem::path& name, const std::string& bytes);

}  // namespace test
