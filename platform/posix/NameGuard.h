#pragma once
// A watcher, in a process and a session of its own with every signal blocked, that takes the
// save's temporary name back if the program dies while that name exists: a kill of the program
// or of its whole process group, at any moment, leaves nothing beside the file. Ctrl-Z does not
// reach it, and nothing waits for it to end, so stopping it stops nothing else.
//
// Tell it each name before that name is made, or have it make the name; tell it Done once no
// name is left to take back.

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
    // Creates name in the folder, on device dev, as a new, empty file open for reading and
    // writing, and watches it from the moment it exists. Returns the descriptor, or -1 with err.
    [[nodiscard]] int Create(const std::string& name, dev_t dev, int& err) noexcept;
    // No name of the save is left: the watcher ends, removing nothing.
    void Done() noexcept;

  private:
    bool Ready() noexcept;
    void Send(int ask, const std::string& name, dev_t dev, ino_t newFile, ino_t oldFile) noexcept;

    int folder_;
    int socket_ = -1;
    pid_t watcher_ = 0;
    bool ready_ = false;  // out of the program's session: a kill of the group misses it
};

}  // namespace platform
