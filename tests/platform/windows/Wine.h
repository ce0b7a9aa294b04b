#pragma once
// What only Wine lets a Windows test do: see that it runs there, name a file as Linux does, and
// run a Linux program (strace, mv) to its end.

#include <filesystem>
#include <string>
#include <vector>

#include "Support.h"

namespace test::win {

[[nodiscard]] bool UnderWine();

// The Linux name of a file or folder under Wine.
[[nodiscard]] std::string LinuxName(const std::filesystem::path& path);

// Runs argv, a Linux program and its arguments, to its end, with its output caught in files
// beside ScratchDir's folders. Wine hands back no process that can be waited for, so the shell
// that runs it leaves its status in a file, which is waited for (for at most a few minutes).
[[nodiscard]] RunResult RunLinux(const std::vector<std::string>& argv);

// The same, started only: its end is waited for by Wait.
class LinuxRun {
  public:
    explicit LinuxRun(const std::vector<std::string>& argv);
    [[nodiscard]] bool Ended() const;
    [[nodiscard]] RunResult Wait() const;

  private:
    ScratchDir capture_;
};

}  // namespace test::win
