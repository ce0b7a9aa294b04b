#pragma once
// A watcher, in a process and a session of its own with every signal blocked, that takes the
// save's temporary name back if the program dies while that name exists: a kill of the program
// or of its whole process group, at any moment, leaves nothing beside the file. Ctrl-Z does not
// reach it, and nothing waits for it, so stopping it stops nothing else.
//
// Tell it each name before that name is made; tell it Done once no name is left to take back.

#include <sys/types.h>

#include <string>

namespace platform {

class NameGuard {
  public:
    // Watches names in the folder open as folder. Where no process can be started (a limit on
    // processes, a sandbox), the save goes on unwatched, as a plain rewrite would.
    explicit NameGuard(int folder) noexcept;
    NameGuard(const NameGuard&) = delete;
    NameGuard& operator=(const NameGuard&) = delete;
    ~NameGuard();

    // name is about to be made in the folder. It is removed if the program dies, but only while
    // it leads to a file of device dev with one of the inodes given (0: not known yet, any).
    void Watch(const std::string& name, dev_t dev, ino_t newFile, ino_t oldFile) noexcept;
    // No name of the save is left: the watcher ends, removing nothing.
    void Done() noexcept;

  private:
    int socket_ = -1;
};

}  // namespace platform
