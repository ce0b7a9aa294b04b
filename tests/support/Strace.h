#pragma once
// Reading what strace -f -o wrote: each traced call with the process that made it.

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace test {

// The calls of the log, in the order they began: a call cut in two by another process's
// ("... <unfinished ...>", then "<... NAME resumed> ...") is put together again, in the place
// where it began. Each is the pid and the call's line from its name on.
[[nodiscard]] std::vector<std::pair<std::string, std::string>> TracedCalls(
    const std::filesystem::path& log);

// strace with the given options in front of argv. Under strace the leak checker cannot run;
// what the tests that trace look at is the file.
[[nodiscard]] std::vector<std::string> Traced(std::vector<std::string> options,
                                              const std::vector<std::string>& argv);

}  // namespace test
